#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A free-standing panel in which the person chooses files or folders. The program shows a
// QFileDialog; tests install a responder that records each panel and answers it, so that nothing
// ever waits on a person.
struct OpenPanel {
    QString title;
    QString message;
    QString directory;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool allowsMultipleSelection = false;
    // File name extensions without the dot; empty allows every file.
    QStringList allowedFileTypes;

    // The chosen paths, or nothing when the person cancelled.
    std::optional<QStringList> run(QWidget* parent = nullptr) const;

    using Responder = std::function<std::optional<QStringList>(const OpenPanel&)>;
    static void setResponder(Responder responder);
    static bool hasResponder();
};
