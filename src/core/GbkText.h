#pragma once

#include <QByteArray>
#include <QString>

// GBK is the byte form the peers and the record capacities are counted in.

QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);
// The longest prefix of text whose GBK form fits in maxBytes, never cutting a character in half.
QString cutToGbkBytes(const QString& text, int maxBytes);
