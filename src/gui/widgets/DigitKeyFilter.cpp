#include "gui/widgets/DigitKeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whatever text reaches the edit keeps only its digits, the cursor staying after what it followed. A
// leading minus stays: a negative value read from a settings file is shown as it is, not changed.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        QString digits;
        digits.reserve(input.size());
        int cursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (!isDigit(input.at(i)) && !(i == 0 && input.at(i) == u'-'))
                continue;
            digits.append(input.at(i));
            if (i < pos)
                ++cursor;
        }
        input = digits;
        pos = cursor;
        return Acceptable;
    }
};

} // namespace

void DigitKeyFilter::install(QLineEdit* edit)
{
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setValidator(new DigitsOnly(edit));
    edit->installEventFilter(new DigitKeyFilter(edit));
}

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A shortcut types nothing, whatever character its key carries.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Tab, Return, Esc, Backspace and Delete carry control characters; arrows and Home none.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    return !(text.size() == 1 && isDigit(text.at(0)));
}
