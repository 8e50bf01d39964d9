#include "MaxLengthTextFieldFormatter.h"

MaxLengthTextFieldFormatter::MaxLengthTextFieldFormatter(QObject* parent) : QValidator(parent) {}

QValidator::State MaxLengthTextFieldFormatter::validate(QString& input, int&) const
{
    if (input.size() > m_maxLength || input == QLatin1String(" "))
        return Invalid;
    const QString upper = input.toUpper();
    // Some letters grow when upper-cased ("ß" becomes "SS"); the field still keeps its limit.
    if (upper.size() > m_maxLength)
        return Invalid;
    input = upper;
    return Acceptable;
}
