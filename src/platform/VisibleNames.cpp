#include "VisibleNames.h"

namespace {
bool isDirectionControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// Format characters that draw nothing (a zero-width space, a soft hyphen, a byte-order mark). The joiners
// stay: they shape letters and emoji. So do the Arabic and Syriac signs that draw a mark of their own.
bool isInvisibleFormat(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Format && u != 0x200C && u != 0x200D && !(u >= 0x0600 && u <= 0x08FF);
}
} // namespace

QString VisibleNames::oneLine(const QString& name)
{
    QString line;
    line.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            line += QChar(char16_t(0x2400 + u)); // the control's own picture
        else if (u == 0x7f)
            line += QChar(char16_t(0x2421));
        else if (isDirectionControl(u) || isInvisibleFormat(c))
            line += QStringLiteral("[U+%1]").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            line += QChar(char16_t(0x2424));
        else
            line += c;
    }
    return line;
}

QString VisibleNames::menuText(const QString& name)
{
    return oneLine(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
