#pragma once

#include <QValidator>

// Keeps a field to at most `maxLength` characters in upper case: a longer text or a lone blank
// is refused, anything else is shown in upper case. The value is the text itself.
class MaxLengthTextFieldFormatter : public QValidator {
    Q_OBJECT
    Q_PROPERTY(qint64 maxLength READ maxLength WRITE setMaxLength)
public:
    // One character, as the interface files use it.
    explicit MaxLengthTextFieldFormatter(QObject* parent = nullptr);

    qint64 maxLength() const { return m_maxLength; }
    void setMaxLength(qint64 length) { m_maxLength = length; }

    State validate(QString& input, int& pos) const override;

private:
    qint64 m_maxLength = 1;
};
