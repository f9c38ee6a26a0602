/*
 * Routes every input, message and file box through one provider: Dialogs() returns the one
 * setDialogs() installed, or else a WidgetDialogs that shows Qt's standard boxes over the active
 * window. ScriptedDialogs replays queued answers and records each box it is asked to show.
 */
#include "dialogs.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace nb {
namespace {

class WidgetDialogs : public DialogProvider {
public:
    std::optional<QString> inputText(const QString& prompt, const QString& title,
                                     const QString& default_answer) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal, default_answer, &ok);
        if (!ok) return std::nullopt;
        return text;
    }
    void message(const QString& text, const QString& title) override {
        QMessageBox::information(QApplication::activeWindow(), title, text, QMessageBox::Ok);
    }
    std::optional<QString> saveFileName(const QString& title, const QString& suggested) override {
        // The suffix test picks which filter comes first: "report.CSV" offers CSV files first, any
        // other name text files.
        const bool csv = suggested.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        const QString filter = csv ? QStringLiteral("CSV files (*.csv);;All files (*)")
                                   : QStringLiteral("Text files (*.txt);;All files (*)");
        const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggested, filter);
        // Qt returns an empty path when the box is cancelled.
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
    std::optional<QString> openFileName(const QString& title, const QString& dir, const QString& filter) override {
        const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, dir,
                                                          filter + QStringLiteral(";;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
};

// Null until setDialogs() runs, and null again after setDialogs(nullptr).
DialogProvider*& current() {
    static DialogProvider* provider = nullptr;
    return provider;
}

}  // namespace

DialogProvider& Dialogs() {
    static WidgetDialogs widgets;
    DialogProvider* provider = current();
    return provider != nullptr ? *provider : widgets;
}

void setDialogs(DialogProvider* provider) { current() = provider; }

std::optional<QString> ScriptedDialogs::inputText(const QString& prompt, const QString& title,
                                                  const QString& default_answer) {
    inputs.push_back({prompt, title});
    if (answers_.empty()) return default_answer;
    // A scripted Cancel is an empty answer slot.
    const bool cancelled = !answers_.front().has_value();
    // The front slot is read before pop_front, so a cancelled slot and an answered one each use up
    // exactly one entry.
    const QString text = cancelled ? QString() : *answers_.front();
    answers_.pop_front();
    if (cancelled) return std::nullopt;
    return text;
}

std::optional<QString> ScriptedDialogs::saveFileName(const QString& title, const QString& suggested) {
    // The title serves as prompt too, so the box is recorded once in inputs and, with no answer
    // queued, returns the suggested name.
    return inputText(title, title, suggested);
}

std::optional<QString> ScriptedDialogs::openFileName(const QString& title, const QString&, const QString&) {
    inputs.push_back({title, title});
    // dir and filter are ignored; with no queued answer the box counts as cancelled, unlike
    // inputText.
    if (answers_.empty()) return std::nullopt;
    const bool cancelled = !answers_.front().has_value();
    const QString path = cancelled ? QString() : *answers_.front();
    answers_.pop_front();
    if (cancelled) return std::nullopt;
    return path;
}

void ScriptedDialogs::message(const QString& text, const QString& title) { messages.push_back({text, title}); }

}  // namespace nb
