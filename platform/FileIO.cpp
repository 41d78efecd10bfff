#include "platform/FileIO.h"

#include <QFileInfo>
#include <QSaveFile>

namespace platform {
namespace {

[[noreturn]] void Fail(const std::string& path, const QString& reason)
{
    throw EInOutError("Cannot save \"" + path + "\": " + reason.toStdString());
}

} // namespace

void WriteFileReplacing(const std::string& path, const void* data, std::size_t size)
{
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered, so a short write (a full disk, a size limit) shows here
    // instead of being lost in a buffer flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail(path, file.errorString());
    // A short write sets no error; the next one fails with the reason.
    const char* next = static_cast<const char*>(data);
    for (auto left = static_cast<qint64>(size); left > 0;) {
        const qint64 written = file.write(next, left);
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            Fail(path, reason);
        }
        next += written;
        left -= written;
    }
    if (!file.commit())
        Fail(path, file.errorString());
}

bool FileExists(const std::string& path)
{
    // Any kind of entry counts: the user is asked before it is replaced.
    return QFileInfo::exists(QString::fromStdString(path));
}

} // namespace platform
