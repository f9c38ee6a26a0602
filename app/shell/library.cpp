#include "library.hpp"

#include "log.hpp"
#include "places.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace nb::lib {
namespace {

// The run-time name (SONAME): the runtime package installs it; the bare .so
// link comes only with the development files.
constexpr const char* kFileName = "libNorvaleProtocol.so.0";

struct Loader {
    void* handle = nullptr;
    bool tried = false;
    QString path;
    QSet<QString> reported;  // names already logged as missing
};

std::atomic<CallObserver>& observer() {
    static std::atomic<CallObserver> value{nullptr};
    return value;
}

Loader& loader() {
    static Loader instance;
    return instance;
}

enum class Report { ToLog, Quiet };

void* load(Report report = Report::ToLog) {
    Loader& l = loader();
    if (l.tried) return l.handle;
    l.tried = true;
    QString last_error;
    const QString folder = programFolder();
    for (const QString& candidate : candidates(folder, runsInstalled(folder))) {
        // A bare name goes to the loader's search; a path is tried only when it exists.
        if (candidate.contains('/') && !QFileInfo::exists(candidate)) {
            last_error = candidate + " does not exist";
            continue;
        }
        void* handle = dlopen(candidate.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            l.handle = handle;
            l.path = candidate;
            return handle;
        }
        const char* why = dlerror();
        last_error = why != nullptr ? QString::fromLocal8Bit(why) : candidate;
    }
    if (report == Report::ToLog) {
        WriteLog("The library " + QString::fromLatin1(kFileName) + " could not be loaded: " + last_error);
    }
    return nullptr;
}

}  // namespace

QStringList candidates(const QString& program_folder, bool installed) {
    const QByteArray env = qgetenv("NV_LIBRARY_PATH");
    if (!env.isEmpty()) return {QString::fromLocal8Bit(env)};
    QStringList list;
    if (!installed) {
        const QDir exe(program_folder);
        list << exe.filePath(kFileName)
             << QDir::cleanPath(exe.filePath(QStringLiteral("../protocol")) + '/' + kFileName);
    }
    list << QString::fromLatin1(kFileName);  // the system loader's search, rpath included
    return list;
}

const char* loadedVersion() {
    void* handle = load(Report::Quiet);
    if (handle == nullptr) return nullptr;
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(dlsym(handle, "NV_GetVersion"));
    return version != nullptr ? version() : nullptr;
}

void* resolve(const char* name) {
    void* handle = load();
    if (handle == nullptr) return nullptr;
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        Loader& l = loader();
        const QString text = QString::fromLatin1(name);
        if (!l.reported.contains(text)) {
            l.reported.insert(text);
            WriteLog("The library function " + text + " was not found in " + l.path);
        }
    }
    return address;
}

void setCallObserver(CallObserver value) { observer().store(value); }

void reportCall(const char* name) {
    const CallObserver call = observer().load();
    if (call == nullptr || std::strncmp(name, "NV_GetLastError", 15) == 0 ||
        std::strcmp(name, "NV_GetNodeAddress") == 0 || std::strcmp(name, "NV_GetVersion") == 0) {
        return;
    }
    call(name);
}

QStringList functionNames() {
#define NB_NAME(fn) QStringLiteral(#fn),
    return {NB_NV_FUNCTIONS(NB_NAME)};
#undef NB_NAME
}

QString loadedPath() { return loader().path; }

void unload() {
#define NB_FORGET(fn) fn.forget();
    NB_NV_FUNCTIONS(NB_FORGET)
#undef NB_FORGET
    // The handle stays open: a receive thread of the library may still be running,
    // and dlopen of the same file later hands back the same handle anyway.
    loader() = Loader{};
}

}  // namespace nb::lib
