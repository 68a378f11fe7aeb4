#include "gtk_dialogs.h"

namespace halvo::platform {

GtkWidget* makeInfoDialog(GtkWindow* parent, const std::string& appName, const std::string& title,
                          const std::string& message) {
    // Texts go through "%s" because GTK treats this argument as a printf format: a title such as
    // "50% done" would otherwise be read as a conversion.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), appName.c_str());
    return dialog;
}

GtkWidget* makeQuestionDialog(GtkWindow* parent, const Question& question) {
    // Plain text, never markup: the message may name a server a web page chose.
    GtkMessageType type = question.kind == Question::Kind::Info ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", question.message.c_str());
    if (!question.detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.cancelLabel.c_str(), GTK_RESPONSE_CANCEL,
                           question.acceptLabel.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                    question.acceptIsDefault ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

}  // namespace halvo::platform
