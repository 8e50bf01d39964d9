#pragma once

#include <QObject>

#include <memory>
#include <optional>

// Whether the program one of this program's drags was dropped on says it took the items. Qt's drag
// reports the last answer the target gave while the pointer moved over it, though the target may
// still refuse at the drop; its closing message, which may come after the drag has ended here, says
// what it did. Made before the drag starts, it hears that message from then on, until the next one
// is made. Main thread only.
class DropAnswer : public QObject {
    Q_OBJECT
public:
    // The X server's; null where the target's closing message can't be heard.
    static std::unique_ptr<DropAnswer> listen();

    // The target's answer, once it came.
    std::optional<bool> tookItems() const { return m_tookItems; }
    // The first answer counts.
    void answer(bool tookItems);

Q_SIGNALS:
    void answered(bool tookItems);

protected:
    // Made by the listener that hears the target.
    DropAnswer() = default;

private:
    std::optional<bool> m_tookItems;
};
