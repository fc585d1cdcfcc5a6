#pragma once
// Carrying out a dialog's answer. Every answer but NoAnswer and a firmware-panel button closes
// the dialog before its action runs, so the action may open the next dialog.
#include "ui/modal.h"

struct App;

void apply_modal_result(App& app, ModalResult result);
