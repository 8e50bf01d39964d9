/*
 * Keeps a map of option values and the widgets bound to its keys in step, in both directions.
 * Changes from code go into the map and then out through fill; edits by the user come in through
 * fieldEdited, which writes the map and refreshes the other widgets on that key. The m_filling
 * flag separates the two, so a widget changed by fill doesn't write back. Widgets are held by
 * guarded pointers and may be destroyed before the controller.
 */
#include "ObjectController.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QWidget>

namespace {
QString keyOf(const QWidget* field)
{
    return field ? field->property(ObjectController::OptionKeyProperty).toString() : QString();
}
} // namespace

ObjectController::ObjectController(QObject* parent) : QObject(parent) {}

void ObjectController::setContent(const QVariantMap& content)
{
    m_content = content;
    // The fields are refilled without a valueChanged signal, unlike setValue and removeValue, so
    // listeners don't hear of a wholesale replacement.
    for (const QPointer<QWidget>& field : std::as_const(m_fields))
        fill(field);
}

void ObjectController::setValue(const QString& key, const QVariant& value)
{
    m_content.insert(key, value);
    for (QWidget* field : fieldsForKey(key))
        fill(field);
    Q_EMIT valueChanged(key);
}

void ObjectController::removeValue(const QString& key)
{
    m_content.remove(key);
    // The key is already gone, so fill works from an invalid value: text fields become empty,
    // buttons unchecked, and a spin box gets 0, held within its range. The key stays absent, since
    // filling writes nothing back.
    for (QWidget* field : fieldsForKey(key))
        fill(field);
    Q_EMIT valueChanged(key);
}

QList<QWidget*> ObjectController::fieldsForKey(const QString& key) const
{
    QList<QWidget*> fields;
    for (const QPointer<QWidget>& field : m_fields) {
        // A destroyed widget leaves a null entry in the list, which is passed over here.
        if (field && keyOf(field) == key)
            fields << field;
    }
    return fields;
}

void ObjectController::bindFields(QWidget* root)
{
    if (!root)
        return;
    QList<QWidget*> candidates = root->findChildren<QWidget*>();
    // findChildren leaves out the root, which may carry an option key itself.
    candidates.prepend(root);
    for (QWidget* field : candidates) {
        // Skipping fields already bound lets this run again on the same tree without connecting an
        // edit twice.
        if (keyOf(field).isEmpty() || m_fields.contains(field))
            continue;
        m_fields << field;
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            // textEdited reports typing only. The signals used for the other kinds also fire on
            // changes from code, which is why fieldEdited has to look at m_filling.
            connect(edit, &QLineEdit::textEdited, this, [this, field] { fieldEdited(field); });
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
            connect(text, &QPlainTextEdit::textChanged, this, [this, field] { fieldEdited(field); });
        } else if (auto* button = qobject_cast<QAbstractButton*>(field)) {
            connect(button, &QAbstractButton::toggled, this, [this, field] { fieldEdited(field); });
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            connect(combo, &QComboBox::currentTextChanged, this, [this, field] { fieldEdited(field); });
        } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            connect(spin, &QSpinBox::valueChanged, this, [this, field] { fieldEdited(field); });
        }
        fill(field);
    }
}

void ObjectController::fill(QWidget* field)
{
    if (!field)
        return;
    const QVariant value = m_content.value(keyOf(field));
    m_filling = true;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        // Setting equal text again would still move the cursor and drop the undo history, so the
        // field is left alone when nothing differs.
        if (edit->text() != value.toString())
            edit->setText(value.toString());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        if (text->toPlainText() != value.toString())
            text->setPlainText(value.toString());
    } else if (auto* button = qobject_cast<QAbstractButton*>(field)) {
        button->setChecked(value.toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        combo->setCurrentText(value.toString());
    } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
        spin->setValue(value.toInt());
    }
    m_filling = false;
}

void ObjectController::fieldEdited(QWidget* field)
{
    if (m_filling || !field)
        return;
    const QString key = keyOf(field);
    QVariant value;
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        value = edit->text();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
        value = text->toPlainText();
    else if (auto* button = qobject_cast<QAbstractButton*>(field))
        value = button->isChecked();
    else if (auto* combo = qobject_cast<QComboBox*>(field))
        value = combo->currentText();
    else if (auto* spin = qobject_cast<QSpinBox*>(field))
        value = spin->value();
    // Written straight into the map, because setValue would also refill the field the user is
    // typing in.
    m_content.insert(key, value);
    // Other fields bound to the same key follow.
    for (QWidget* other : fieldsForKey(key)) {
        if (other != field)
            fill(other);
    }
    Q_EMIT valueChanged(key);
}
