#include "platform/widgets/QtPrompts.h"

#include "platform/ErrorReport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {
namespace {

// The dialog's filters in Qt's form, "Description (*.ext)", with the
// extension each one adds to a name typed without one.
struct Filters {
    QStringList names;
    QStringList extensions;
};

Filters QtFilters(const FileDialogSetup& setup)
{
    const QStringList parts = QString::fromStdString(setup.filter).split('|');
    Filters out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& pattern = parts[i + 1];
        out.names << parts[i] + " (" + QString(pattern).replace(';', ' ') + ")";
        const bool plain = pattern.startsWith("*.") && !pattern.contains(';') && pattern.lastIndexOf(QChar(u'*')) == 0;
        out.extensions << (i == 0 ? QString::fromStdString(setup.defaultExtension) : plain ? pattern.mid(2) : "");
    }
    return out;
}

std::optional<FileChoice> RunFileDialog(const FileDialogSetup& setup, bool save)
{
    const Filters filters = QtFilters(setup);
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters.names);
    dialog.setDefaultSuffix(filters.extensions.value(0));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        dialog.setDefaultSuffix(filters.extensions.value(filters.names.indexOf(filter)));
    });
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !setup.overwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const qsizetype index = filters.names.indexOf(dialog.selectedNameFilter());
    // The system's bytes for the name, as the file layer takes it.
    return FileChoice{QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString(),
                      static_cast<int>(index < 0 ? 0 : index)};
}

} // namespace

bool QtPrompts::Confirm(const std::string& question)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(),
                                              QString::fromStdString(question),
                                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

std::optional<FileChoice> QtPrompts::SaveFileName(const FileDialogSetup& setup) { return RunFileDialog(setup, true); }

std::optional<FileChoice> QtPrompts::OpenFileName(const FileDialogSetup& setup) { return RunFileDialog(setup, false); }

void MessageBoxErrorReport::Show(const std::string& message)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromStdString(message));
}

void InstallQtUserInterface()
{
    static QtPrompts prompts;
    static MessageBoxErrorReport report;
    PromptService::Install(prompts);
    ErrorReportService::Install(report);
}

} // namespace platform
