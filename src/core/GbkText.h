#pragma once

#include <QByteArray>
#include <QString>

// GBK is the byte form the peers and the record capacities are counted in.

QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
// The longest prefix of text whose GBK form fits in maxBytes, never cutting a character in half.
QString CutToGbkBytes(const QString& text, int maxBytes);
