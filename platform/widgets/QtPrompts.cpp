#include "platform/widgets/QtPrompts.h"

#include "platform/ErrorReport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {
namespace {

// "Description|*.ext|Other|*.x" becomes Qt's "Description (*.ext);;Other (*.x)".
QString QtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

} // namespace

bool QtPrompts::Confirm(const std::string& question)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(),
                                              QString::fromStdString(question),
                                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::SaveFileName(const SaveDialogSetup& setup)
{
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtFilter(setup.filter));
    dialog.setDefaultSuffix(QString::fromStdString(setup.defaultExtension));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !setup.overwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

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
