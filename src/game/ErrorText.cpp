#include "game/ErrorText.h"

#include "state/ShownState.h"

#include <limits>

std::optional<QString> errorText(const ShownState& state, qint64 number)
{
    // Row ids are 32-bit: a larger number must not wrap around onto some small id.
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    if (const ErrorEntry* entry = state.findError(static_cast<qint32>(number)))
        return entry->text;
    return std::nullopt;
}

QString refusalLine(const ShownState& state, qint64 number, const RefusalWords& words)
{
    const std::optional<QString> text = errorText(state, number);
    if (!text)
        return words.unknownLine;
    return words.prefix + *text + (words.fullStop ? QStringLiteral("。") : QString());
}
