#include "library.hpp"

#include "log.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace nb::lib {
namespace {

constexpr const char* kFileName = "libNorvaleProtocol.so";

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

QStringList candidates() {
    const QByteArray env = qgetenv("NV_LIBRARY_PATH");
    if (!env.isEmpty()) return {QString::fromLocal8Bit(env)};
    QStringList list;
    if (QCoreApplication::instance() != nullptr) {
        const QDir exe(QCoreApplication::applicationDirPath());
        list << exe.filePath(kFileName)
             << QDir::cleanPath(exe.filePath(QStringLiteral("../protocol/")) + "/" + kFileName);
    }
    list << QString::fromLatin1(kFileName);  // the system loader's search, rpath included
    return list;
}

void* load() {
    Loader& l = loader();
    if (l.tried) return l.handle;
    l.tried = true;
    QString last_error;
    for (const QString& candidate : candidates()) {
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
    WriteLog("The library " + QString::fromLatin1(kFileName) + " could not be loaded: " + last_error);
    return nullptr;
}

}  // namespace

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
        std::strcmp(name, "NV_GetNodeAddress") == 0) {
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
