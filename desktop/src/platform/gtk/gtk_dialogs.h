#pragma once

#include <gtk/gtk.h>

#include <string>

#include "../desktop.h"

namespace halvo::platform {

// Modal for `parent` (which may be null): the window takes no input until the
// operator has answered. The dialog's response is GTK_RESPONSE_OK for info.
GtkWidget* makeInfoDialog(GtkWindow* parent, const std::string& appName, const std::string& title,
                          const std::string& message);

// Cancel and the accepting button (GTK_RESPONSE_ACCEPT). Cancel is the default, so
// an Enter pressed without looking never agrees; Escape and closing cancel too.
GtkWidget* makeQuestionDialog(GtkWindow* parent, const Question& question);

}  // namespace halvo::platform
