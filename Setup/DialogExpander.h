/*
 * DialogExpander.h - the "Advanced >>" mechanism of a dialog.
 *
 * Collapsed, the dialog ends at the bottom edge of an invisible marker
 * control; expanded, it has its full size again.  A push button toggles
 * between the two and shows the text of an invisible label ("<< Close")
 * while the dialog is expanded and its own text while it is collapsed.
 */
#ifndef LANTERN_SETUP_DIALOGEXPANDER_H
#define LANTERN_SETUP_DIALOGEXPANDER_H

#include "Platform/Dialog.h"

#define EXPANDER_TEXT_MAX   64

typedef struct DialogExpander {
    int        Initialized;
    int32_t    ButtonId;
    int32_t    MarkerId;
    int32_t    CloseLabelId;
    struct Dialog *Dialog;
    char       OpenText[EXPANDER_TEXT_MAX];     /* the button's text at start */
    char       CloseText[EXPANDER_TEXT_MAX];    /* the close label's text */
    DialogRect FullRect;                        /* the window at full size */
    int        Expanded;
} DialogExpander;

void DialogExpander_Init(DialogExpander *Expander, Dialog *D, int StartExpanded,
                         int32_t ButtonId, int32_t MarkerId, int32_t CloseLabelId);
void DialogExpander_Toggle(DialogExpander *Expander);

#endif
