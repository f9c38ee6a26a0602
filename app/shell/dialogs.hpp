// Input and message boxes. Windows ask through Dialogs() so tests and the
// screenshot driver can answer without a person (ScriptedDialogs).
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace nb {

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Modal input box; nullopt when cancelled.
    virtual std::optional<QString> inputText(const QString& prompt, const QString& title,
                                             const QString& default_answer) = 0;
    // Modal message box with an OK button.
    virtual void message(const QString& text, const QString& title) = 0;
    // Modal box asking where to save a file; nullopt when cancelled. It offers the
    // suggested name's kind of file (CSV or text) first.
    virtual std::optional<QString> saveFileName(const QString& title, const QString& suggested) = 0;
    // Modal box asking for a file to open, starting in `dir`, showing the files
    // `filter` names ("Rack files (*.json)"); nullopt when cancelled.
    virtual std::optional<QString> openFileName(const QString& title, const QString& dir, const QString& filter) = 0;
};

// The provider in use: real boxes unless setDialogs() installed another.
DialogProvider& Dialogs();
// Installs a provider (null: back to the real boxes). The caller keeps ownership.
void setDialogs(DialogProvider* provider);

// Answers from a queue. An answer of nullopt stands for Cancel. When the queue is
// empty, an input box is answered with its default answer (as if OK were pressed),
// a save box with its suggested name, and an open box as cancelled. Every box
// shown is recorded (save and open boxes with the input boxes, the title as their
// text).
class ScriptedDialogs : public DialogProvider {
public:
    struct Shown {
        QString text;  // the prompt of an input box, the text of a message box
        QString title;
    };

    void answer(std::optional<QString> reply) { answers_.push_back(std::move(reply)); }
    void answers(const QStringList& replies) {
        for (const QString& r : replies) answers_.emplace_back(r);
    }

    std::optional<QString> inputText(const QString& prompt, const QString& title,
                                     const QString& default_answer) override;
    void message(const QString& text, const QString& title) override;
    std::optional<QString> saveFileName(const QString& title, const QString& suggested) override;
    std::optional<QString> openFileName(const QString& title, const QString& dir, const QString& filter) override;

    std::deque<std::optional<QString>> answers_;
    std::deque<Shown> inputs;    // input boxes shown, in order
    std::deque<Shown> messages;  // message boxes shown, in order
};

// Installs a provider for the lifetime of the object.
class ScopedDialogs {
public:
    explicit ScopedDialogs(DialogProvider& provider) { setDialogs(&provider); }
    ~ScopedDialogs() { setDialogs(nullptr); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;
};

}  // namespace nb
