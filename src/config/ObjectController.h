#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QWidget;

// The option dictionary of a panel and the fields bound to its keys. A field is bound by the
// dynamic property "optionKey" its interface file gives it; line edits, plain text edits, check
// boxes, combo boxes and spin boxes are understood. Setting the content fills the bound fields;
// editing a field writes its key.
class ObjectController : public QObject {
    Q_OBJECT
public:
    static inline const char* OptionKeyProperty = "optionKey";

    explicit ObjectController(QObject* parent = nullptr);

    const QVariantMap& content() const { return m_content; }
    QVariantMap& content() { return m_content; }
    void setContent(const QVariantMap& content);

    QVariant value(const QString& key) const { return m_content.value(key); }
    // Writes one key and shows it in the fields bound to it.
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

    // Binds every field under `root` that names an option key, and fills it from the content.
    void bindFields(QWidget* root);
    // The fields bound to a key.
    QList<QWidget*> fieldsForKey(const QString& key) const;

Q_SIGNALS:
    // A field was edited or a value set.
    void valueChanged(const QString& key);

private:
    void fill(QWidget* field);
    void fieldEdited(QWidget* field);

    QVariantMap m_content;
    QList<QPointer<QWidget>> m_fields;
    bool m_filling = false;
};
