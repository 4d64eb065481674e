/*
 * DialogExpander.cpp - collapsing a dialog to its marker line and back.
 */
#include "Setup/DialogExpander.h"

#include <string.h>

// strncpy leaves the copy unterminated when Src has 63 or more characters, so the last byte is set
// by hand. Longer texts are cut to 63 characters.
static void CopyText(char *Dest, const char *Src)
{
    strncpy(Dest, Src, EXPANDER_TEXT_MAX - 1);
    Dest[EXPANDER_TEXT_MAX - 1] = '\0';
}

void DialogExpander_Init(DialogExpander *Expander, Dialog *D, int StartExpanded,
                         int32_t ButtonId, int32_t MarkerId, int32_t CloseLabelId)
{
    Expander->ButtonId     = ButtonId;
    Expander->MarkerId     = MarkerId;
    Expander->CloseLabelId = CloseLabelId;
    Expander->Dialog       = D;
    // The dialog starts out at its full size, so Expanded begins at 1 and FullRect records the
    // size that Toggle restores. A collapsed start goes through Toggle, which flips the flag to 0.
    Expander->Expanded     = 1;
    Dialog_GetWindowRect(D, &Expander->FullRect);
    CopyText(Expander->OpenText, Dialog_GetControlText(D, ButtonId));
    CopyText(Expander->CloseText, Dialog_GetControlText(D, CloseLabelId));
    // The marker and the close label stay hidden. They only give a position and a text.
    Dialog_ShowControl(D, MarkerId, 0);
    Dialog_ShowControl(D, CloseLabelId, 0);
    Expander->Initialized = 1;
    if (StartExpanded)
        Dialog_SetControlText(D, ButtonId, Expander->CloseText);
    else
        DialogExpander_Toggle(Expander);
}

void DialogExpander_Toggle(DialogExpander *Expander)
{
    Dialog    *D = Expander->Dialog;
    DialogRect Window, Client, Marker;

    // The flag flips first, and the size and text then follow the new state.
    Expander->Expanded = !Expander->Expanded;
    Dialog_GetWindowRect(D, &Window);
    if (Expander->Expanded) {
        Dialog_SetWindowSize(D, Expander->FullRect.Right - Expander->FullRect.Left,
                             Expander->FullRect.Bottom - Expander->FullRect.Top);
    } else {
        /* The client area ends exactly at the marker's bottom edge. */
        Dialog_GetClientRect(D, &Client);
        Dialog_GetControlRect(D, Expander->MarkerId, &Marker);
        // The frame's height plus the marker's bottom sets the collapsed window height, and the
        // width is kept. For a window 400 tall with a client area of 370, the frame is 30; with
        // the marker's bottom at 200, the window becomes 230.
        int32_t NonClientHeight = (Window.Bottom - Window.Top) - (Client.Bottom - Client.Top);
        Dialog_SetWindowSize(D, Window.Right - Window.Left, Marker.Bottom + NonClientHeight);
    }
    Dialog_SetControlText(D, Expander->ButtonId, Expander->Expanded ? Expander->CloseText : Expander->OpenText);
}
