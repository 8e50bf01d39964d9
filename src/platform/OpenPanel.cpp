/*
 * Answers a panel either through the installed responder, which gets the whole panel, or through a
 * QFileDialog set up from the panel's fields. The dialog runs through ModalRunner, so it counts as
 * the current modal window meanwhile.
 */
#include "OpenPanel.h"

#include "ModalRunner.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace {
// Built on first use; while it is empty, run shows the dialog.
OpenPanel::Responder& responder()
{
    static OpenPanel::Responder r;
    return r;
}
} // namespace

void OpenPanel::setResponder(Responder r)
{
    responder() = std::move(r);
}

bool OpenPanel::hasResponder()
{
    return bool(responder());
}

std::optional<QStringList> OpenPanel::run(QWidget* parent) const
{
    if (responder())
        return responder()(*this);

    QFileDialog dialog(parent, title, directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that the message can stand in it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The message gets a new last row across all columns; in a layout that is no grid it is left
    // out.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !message.isEmpty())
        grid->addWidget(new QLabel(message, &dialog), grid->rowCount(), 0, 1, -1);
    if (canChooseDirectories && !canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    dialog.setOption(QFileDialog::ReadOnly, !canCreateDirectories);
    if (!allowedFileTypes.isEmpty()) {
        QStringList patterns;
        // The types png and jpg become the single filter "*.png *.jpg", so both kinds show at
        // once.
        for (const QString& type : allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (ModalRunner::shared().runModal(&dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}
