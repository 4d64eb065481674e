/*
 * Dialog.cpp - template dialogs on FLTK, and the same dialogs headless.
 *
 * The dialog keeps the state of every control itself (text, check mark,
 * enabled, visible, rectangle); the FLTK back end mirrors each change onto
 * its widget at once, the headless one writes it into its event record.
 * Queries always answer from the kept state, so both back ends answer alike.
 */
#include "Platform/Dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <memory>
#include <string>
#include <vector>

/* The face and pixel size that stand in for the 8-point design font. */
#define DIALOG_FONT         FL_FREE_FONT
// FLTK reads the first character of a font name as its style, and a space asks for the plain face;
// the name is bound to DIALOG_FONT in OpenWindow.
#define DIALOG_FONT_NAME    " Nimbus Sans"
#define DIALOG_FONT_SIZE    11

// The kept state of one control, copied from its template item by Dialog_Create. Every query
// answers from these fields, never from the widget.
struct DialogControl {
    int32_t     Id;
    int32_t     Kind;
    uint32_t    Style;
    int32_t     ImageId;
    // Mapped from dialog units at creation. Only Dialog_SetWindowSize changes the client size
    // later, and it leaves these rectangles as they are.
    DialogRect  Rect;                   /* client coordinates, pixels */
    std::string Text;
    bool        Checked = false;
    bool        Enabled = true;
    bool        Visible = true;
    // Null on the headless back end and while no window is open. When set, it is owned by Frame
    // and deleted with it.
    Fl_Widget  *Widget  = nullptr;
};

struct Dialog {
    // Kept as a pointer, not copied; OpenWindow reads Caption from it, so the template must
    // outlive the dialog.
    const DialogTemplate       *Template;
    int32_t                     Backend;
    // Copied at creation, so the caller's DialogHandlers struct may go away afterwards.
    DialogHandlers              Handlers;
    std::vector<DialogControl>  Controls;
    int32_t                     ClientWidth  = 0;
    int32_t                     ClientHeight = 0;
    // Opened is true between a successful Dialog_Open and Dialog_Close. Ended and Result are reset
    // on each open, so a closed dialog can be run again.
    bool                        Opened = false;
    bool                        Ended  = false;
    int32_t                     Result = 0;
    // Stays { nullptr, 0 } on the headless back end; on the window back end it is filled by
    // OpenWindow and zeroed by CloseWindow.
    PlatformWindow              Window = { nullptr, 0 };
    // Only the headless back end appends here (see Record); it is never cleared, so it spans every
    // open and close.
    std::vector<std::string>    Events;
    Fl_Double_Window           *Frame = nullptr;
    // Each Fl_RGB_Image points into the matching buffer in Pixels. When the outer vector grows,
    // the inner vectors are moved and keep their heap buffers, so those pointers stay valid until
    // the dialog is deleted.
    std::vector<std::unique_ptr<Fl_RGB_Image>> Images;
    std::vector<std::vector<uint8_t>>          Pixels;
};

// Shared by every headless dialog in the process; Dialog_Run calls it once per run.
static DialogScript HeadlessScript;
static void        *HeadlessScriptContext;

/* ---- dialog units ---- */

/* Value * Numerator / Denominator, rounded to the nearest, halves away from zero. */
static int32_t Scale(int32_t Value, int32_t Numerator, int32_t Denominator)
{
    // The arithmetic runs on the magnitude in 64 bits, so negative values round away from zero as
    // positive ones do, and the product cannot overflow.
    int64_t Magnitude = (int64_t)(Value < 0 ? -(int64_t)Value : Value) * Numerator;
    // Adding Denominator to twice the product rounds halves up: Scale(5, 6, 4) is (60 + 4) / 8 = 8
    // for 7.5, and Scale(-5, 6, 4) is -8.
    int64_t Rounded   = (2 * Magnitude + Denominator) / (2 * Denominator);
    return (int32_t)(Value < 0 ? -Rounded : Rounded);
}

// For example, 3 vertical units give (78 + 8) / 16 = 5 pixels for 4.875.
int32_t Dialog_MapUnitsX(int32_t Units) { return Scale(Units, 6, 4); }
int32_t Dialog_MapUnitsY(int32_t Units) { return Scale(Units, 13, 8); }

// Edges are rounded one by one, so a size can differ from the mapped size alone. An item at X 5
// with Width 5 spans 8..15 pixels, 7 wide, although 5 units alone map to 8.
void Dialog_MapDialogRect(DialogRect *Rect)
{
    Rect->Left   = Dialog_MapUnitsX(Rect->Left);
    Rect->Right  = Dialog_MapUnitsX(Rect->Right);
    Rect->Top    = Dialog_MapUnitsY(Rect->Top);
    Rect->Bottom = Dialog_MapUnitsY(Rect->Bottom);
}

/* ---- kept state ---- */

static DialogControl *FindControl(Dialog *D, int32_t Id)
{
    // DIALOG_NO_ID never matches, so template items carrying it cannot be reached through any
    // Dialog_ call.
    if (!D || Id == DIALOG_NO_ID)
        return nullptr;
    // Linear search in template order; with duplicate ids, the first control wins.
    for (DialogControl &C : D->Controls)
        if (C.Id == Id)
            return &C;
    return nullptr;
}

static bool IsHeadless(const Dialog *D) { return D->Backend == DIALOG_BACKEND_HEADLESS; }

static void Record(Dialog *D, const std::string &Event)
{
    // The window back end keeps no record; its changes go to the widgets instead.
    if (IsHeadless(D))
        D->Events.push_back(Event);
}

/* The controls that send a command when clicked. */
static bool IsClickable(int32_t Kind)
{
    return Kind == DIALOG_DEFPUSHBUTTON || Kind == DIALOG_PUSHBUTTON || Kind == DIALOG_RADIOBUTTON;
}

/* The window frame around the client area: the headless back end draws an
   imaginary one; on X the frame belongs to the window manager, outside our
   window, so the window is the client area. */
static void FrameSize(const Dialog *D, int32_t *Left, int32_t *Top, int32_t *Right, int32_t *Bottom)
{
    // Headless example: left, right and bottom are 3, top is 3 + 19 = 22. On the window back end
    // all four are 0.
    int32_t Border = IsHeadless(D) ? DIALOG_HEADLESS_BORDER : 0;
    *Left = *Right = *Bottom = Border;
    *Top  = Border + (IsHeadless(D) ? DIALOG_HEADLESS_CAPTION : 0);
}

/* ---- the FLTK widgets ---- */

/* The control whose widget has the keyboard focus. */
static int32_t FocusedControl(Dialog *D)
{
    // Fl::focus() is process-wide, so only a widget belonging to this dialog's controls can yield
    // an id.
    for (const DialogControl &C : D->Controls)
        if (C.Widget && C.Widget == Fl::focus())
            return C.Id;
    return DIALOG_NO_ID;
}

namespace {

/* A frame with its caption on the top edge, like a group box. */
class GroupFrame : public Fl_Widget {
public:
    GroupFrame(int X, int Y, int W, int H) : Fl_Widget(X, Y, W, H) {}

protected:
    void draw() override
    {
        // The frame starts half a label height down, so the top line runs through the middle of
        // the caption.
        int Half = labelsize() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + Half, w(), h() - Half, color());
        if (!label() || !*label())
            return;
        fl_font(labelfont(), labelsize());
        int TextWidth = (int)fl_width(label());
        // Blanks the part of the top line behind the caption with the background colour, leaving 2
        // pixels of margin on each side of the text.
        fl_color(parent() ? parent()->color() : color());
        fl_rectf(x() + 6, y(), TextWidth + 4, labelsize() + 1);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        // The baseline sits one label height down, so the caption lies across the top edge of the
        // frame.
        fl_draw(label(), x() + 8, y() + labelsize() - fl_descent() + 1);
    }
};

/*
 * A push button.  The dark outline marks the button Enter presses: the
 * push button that has the focus, or the default button while the focus
 * is on any other control.
 */
class PushButton : public Fl_Button {
public:
    PushButton(int X, int Y, int W, int H, bool Default) : Fl_Button(X, Y, W, H), Default(Default) {}

protected:
    void draw() override
    {
        Fl_Button::draw();
        // Plain buttons draw only FLTK's own face; the outline is added only on the button Enter
        // would press.
        if (!TakesEnter())
            return;
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        fl_rect(x(), y(), w(), h());
    }

    /* The outline moves with the focus: the whole dialog is drawn again
       once the focus has settled. */
    int handle(int Event) override
    {
        int Used = Fl_Button::handle(Event);
        // The outline may move between two other buttons, so the whole window is redrawn instead
        // of this widget alone.
        if ((Event == FL_FOCUS || Event == FL_UNFOCUS) && window())
            window()->redraw();
        return Used;
    }

private:
    bool TakesEnter() const
    {
        Fl_Widget  *Focus = Fl::focus();
        // A focused widget of another window, or one that is not a PushButton, leaves the choice
        // to the Default flag.
        PushButton *FocusedButton =
            Focus && Focus->window() == window() ? dynamic_cast<PushButton *>(Focus) : nullptr;
        return FocusedButton ? FocusedButton == this : Default;
    }

    bool Default;
};

// Heap-allocated for each clickable widget and stored as its user data; CloseWindow frees it.
struct WidgetLink {
    Dialog *Owner;
    int32_t Id;
};

/*
 * The dialog's window takes Enter before any control: a focused button
 * answers only the space bar, and the default button must not claim Enter
 * as its shortcut while another push button has the focus.
 */
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(Dialog *Owner, int W, int H) : Fl_Double_Window(W, H), Owner(Owner) {}

protected:
    int handle(int Event) override
    {
        bool Enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
        // Enter is taken here for both event types and consumed, so neither FLTK's shortcut
        // handling nor a focused button sees it.
        if ((Event == FL_KEYBOARD || Event == FL_SHORTCUT) && Enter) {
            // Dialog_PressEnter works out the target from the focus, the same rule the headless
            // back end uses.
            Dialog_PressEnter(Owner, FocusedControl(Owner));
            return 1;
        }
        return Fl_Double_Window::handle(Event);
    }

private:
    Dialog *Owner;
};

} // namespace

static void OnWidget(Fl_Widget *, void *Data)
{
    WidgetLink *Link = static_cast<WidgetLink *>(Data);
    // Widget clicks go through Dialog_Click, so the disabled and hidden checks and radio checking
    // apply exactly as in headless use.
    Dialog_Click(Link->Owner, Link->Id);
}

static void OnWindowClose(Fl_Widget *, void *Data)
{
    // Replaces FLTK's default close action, which hides the window; the window stays up if
    // OnCommand handles Cancel.
    Dialog_Command(static_cast<Dialog *>(Data), DIALOG_ID_CANCEL);
}

static Fl_RGB_Image *MakeImage(Dialog *D, const DialogImage *Image)
{
    // Each 8-bit index picks three bytes from the palette, so it stays within the 256 * 3 palette.
    std::vector<uint8_t> Rgb((size_t)Image->Width * Image->Height * 3);
    for (size_t I = 0; I < (size_t)Image->Width * Image->Height; I++)
        for (int Channel = 0; Channel < 3; Channel++)
            Rgb[I * 3 + Channel] = Image->Palette[Image->Indices[I] * 3 + Channel];
    D->Pixels.push_back(std::move(Rgb));
    // Both the buffer and the image stay with the dialog until it is deleted, because the image
    // does not copy the pixels.
    D->Images.push_back(std::make_unique<Fl_RGB_Image>(D->Pixels.back().data(), Image->Width, Image->Height, 3));
    return D->Images.back().get();
}

static void ApplyState(DialogControl &C)
{
    Fl_Widget *W = C.Widget;
    if (!W)
        return;
    // copy_label gives the widget its own copy, so C.Text can change or go away afterwards.
    W->copy_label(C.Text.c_str());
    if (C.Kind == DIALOG_RADIOBUTTON)
        static_cast<Fl_Button *>(W)->value(C.Checked ? 1 : 0);
    if (C.Enabled)
        W->activate();
    else
        W->deactivate();
    if (C.Visible)
        W->show();
    else
        W->hide();
    W->redraw();
    if (W->parent())
        W->parent()->redraw();
}

static Fl_Widget *MakeWidget(Dialog *D, DialogControl &C)
{
    // Converts edge coordinates to FLTK's position and size: a rect 8,5 to 15,21 becomes x 8, y 5,
    // w 7, h 16.
    int X = C.Rect.Left, Y = C.Rect.Top, W = C.Rect.Right - C.Rect.Left, H = C.Rect.Bottom - C.Rect.Top;
    Fl_Widget *Widget;

    switch (C.Kind) {
    case DIALOG_DEFPUSHBUTTON:
    case DIALOG_PUSHBUTTON:
        Widget = new PushButton(X, Y, W, H, C.Kind == DIALOG_DEFPUSHBUTTON);
        break;
    case DIALOG_RADIOBUTTON:
        /* A toggle of its own, never FLTK's radio type: that one would clear
           its siblings, and every radio button here is its own group. */
        Widget = new Fl_Round_Button(X, Y, W, H);
        Widget->type(FL_TOGGLE_BUTTON);
        break;
    case DIALOG_GROUPBOX:
        Widget = new GroupFrame(X, Y, W, H);
        break;
    case DIALOG_PICTURE: {
        Fl_Box *Box = new Fl_Box(X, Y, W, H);
        // Without a LoadImage handler, or when it returns null, the picture stays an empty box.
        const DialogImage *Image = D->Handlers.LoadImage ? D->Handlers.LoadImage(C.ImageId) : nullptr;
        if (Image)
            Box->image(MakeImage(D, Image));
        Box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        Widget = Box;
        break;
    }
    default:
        Widget = new Fl_Box(X, Y, W, H);
        // Any other kind, including DIALOG_STATIC, becomes a wrapped, top-left text box.
        Widget->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        break;
    }
    Widget->labelfont(DIALOG_FONT);
    Widget->labelsize(DIALOG_FONT_SIZE);
    // Group boxes, statics and pictures get no callback and no link, so they never send commands.
    if (IsClickable(C.Kind)) {
        Widget->user_data(new WidgetLink{ D, C.Id });
        Widget->callback(OnWidget);
    }
    if (C.Kind == DIALOG_RADIOBUTTON)
        Widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return Widget;
}

static int OpenWindow(Dialog *D)
{
    // The font is bound once per process and shared by every dialog.
    static bool FontSet;

    // Without a display this returns 0, and Dialog_Open then fails without marking the dialog
    // open.
    if (!fl_display)
        fl_open_display();
    if (!fl_display)
        return 0;
    if (!FontSet) {
        Fl::set_font(DIALOG_FONT, DIALOG_FONT_NAME);
        FontSet = true;
    }
    // The window is made exactly the client size, since the window manager adds its frame outside.
    D->Frame = new DialogWindow(D, D->ClientWidth, D->ClientHeight);
    D->Frame->copy_label(D->Template->Caption ? D->Template->Caption : "");
    D->Frame->xclass("Modepick");
    D->Frame->callback(OnWindowClose, D);
    // Widgets built between begin and end become children of Frame, which then owns them.
    D->Frame->begin();
    for (DialogControl &C : D->Controls) {
        C.Widget = MakeWidget(D, C);
        // Copies the state kept so far onto the new widget, including changes made before the
        // window existed.
        ApplyState(C);
    }
    D->Frame->end();
    D->Frame->show();
    D->Window.Display = fl_display;
    // fl_xid is only meaningful after show has created the X window.
    D->Window.Window  = fl_xid(D->Frame);
    return 1;
}

static void CloseWindow(Dialog *D)
{
    if (!D->Frame)
        return;
    for (DialogControl &C : D->Controls) {
        // The links must be freed while the widgets still exist to read them from; widgets without
        // one hold null user data.
        if (C.Widget)
            delete static_cast<WidgetLink *>(C.Widget->user_data());
        C.Widget = nullptr;
    }
    D->Frame->hide();
    delete D->Frame;                    /* and its widgets */
    D->Frame = nullptr;
    D->Window = { nullptr, 0 };
    // Lets FLTK process the unmap and destruction before returning.
    Fl::check();
}

/* ---- life of a dialog ---- */

Dialog *Dialog_Create(const DialogTemplate *Template, int32_t Backend, const DialogHandlers *Handlers)
{
    // An unknown back end or a missing template yields null and no dialog.
    if (!Template || (Backend != DIALOG_BACKEND_WINDOW && Backend != DIALOG_BACKEND_HEADLESS))
        return nullptr;
    Dialog *D   = new Dialog;
    D->Template = Template;
    D->Backend  = Backend;
    D->Handlers = Handlers ? *Handlers : DialogHandlers{};
    D->ClientWidth  = Dialog_MapUnitsX(Template->Width);
    D->ClientHeight = Dialog_MapUnitsY(Template->Height);
    for (int32_t I = 0; I < Template->ItemCount; I++) {
        const DialogItem &Item = Template->Items[I];
        DialogControl C;
        C.Id      = Item.Id;
        C.Kind    = Item.Kind;
        C.Style   = Item.Style;
        C.ImageId = Item.ImageId;
        C.Text    = Item.Text ? Item.Text : "";
        // Width and Height are turned into edges before mapping, so the rectangle follows the edge
        // rounding of Dialog_MapDialogRect.
        C.Rect    = { Item.X, Item.Y, Item.X + Item.Width, Item.Y + Item.Height };
        Dialog_MapDialogRect(&C.Rect);
        D->Controls.push_back(C);
    }
    return D;
}

void Dialog_Free(Dialog *D)
{
    if (!D)
        return;
    // Closing first frees the window and the widget links before the dialog goes.
    Dialog_Close(D);
    delete D;
}

int Dialog_Open(Dialog *D)
{
    // A second open without a close is refused and returns 0.
    if (!D || D->Opened)
        return 0;
    if (!IsHeadless(D) && !OpenWindow(D))
        return 0;
    D->Opened = true;
    D->Ended  = false;
    D->Result = 0;
    // Recorded in this order: "open", then any changes made by OnInit, then "show".
    Record(D, "open");
    if (D->Handlers.OnInit)
        D->Handlers.OnInit(D, D->Handlers.Context);
    Record(D, "show");
    return 1;
}

int32_t Dialog_Run(Dialog *D)
{
    if (!D || !D->Opened)
        return 0;
    if (IsHeadless(D)) {
        // The script runs only once; if OnInit has already ended the dialog, it is skipped.
        if (HeadlessScript && !D->Ended)
            HeadlessScript(D, HeadlessScriptContext);
    } else {
        // Also stops when the window is no longer shown, so a window hidden by other means cannot
        // hang the loop.
        while (!D->Ended && D->Frame && D->Frame->shown())
            Fl::wait();
    }
    // A dialog left unended ends with Cancel, which is recorded as "end 2".
    if (!D->Ended)
        Dialog_End(D, DIALOG_ID_CANCEL);
    return D->Result;
}

int32_t Dialog_DoModal(Dialog *D)
{
    if (!Dialog_Open(D))
        return 0;
    int32_t Result = Dialog_Run(D);
    // Closes even when the run ended by the fallback to Cancel.
    Dialog_Close(D);
    return Result;
}

void Dialog_Close(Dialog *D)
{
    if (!D || !D->Opened)
        return;
    CloseWindow(D);
    D->Opened = false;
    Record(D, "close");
}

void Dialog_Pump(Dialog *D)
{
    if (D && !IsHeadless(D) && D->Frame) {
        Fl::check();
        // XSync waits for the server to catch up with every request sent, and the second check
        // handles the events that produced.
        XSync(fl_display, False);
        Fl::check();
    }
}

void Dialog_End(Dialog *D, int32_t Result)
{
    if (!D)
        return;
    D->Ended  = true;
    D->Result = Result;
    Record(D, "end " + std::to_string(Result));
}

int     Dialog_IsEnded(Dialog *D) { return D && D->Ended; }
int32_t Dialog_GetResult(Dialog *D) { return D ? D->Result : 0; }

/* ---- commands ---- */

void Dialog_Command(Dialog *D, int32_t Id)
{
    if (!D || !D->Opened)
        return;
    // Recorded before the handler, so the command shows in the record even when OnCommand handles
    // it.
    Record(D, "command " + std::to_string(Id));
    if (D->Handlers.OnCommand && D->Handlers.OnCommand(D, Id, D->Handlers.Context))
        return;
    // OK reads the control states back before ending. Ids other than OK and Cancel do nothing
    // unless OnCommand handles them.
    if (Id == DIALOG_ID_OK) {
        Dialog_UpdateData(D);
        Dialog_End(D, DIALOG_ID_OK);
    } else if (Id == DIALOG_ID_CANCEL) {
        Dialog_End(D, DIALOG_ID_CANCEL);
    }
}

void Dialog_Click(Dialog *D, int32_t Id)
{
    DialogControl *C = FindControl(D, Id);
    // Group boxes, statics and pictures, and unknown ids, do nothing when clicked.
    if (!C || !C->Enabled || !C->Visible || !IsClickable(C->Kind))
        return;
    // The check comes before the command, so OnCommand already sees the button checked; a click
    // never unchecks it.
    if (C->Kind == DIALOG_RADIOBUTTON)
        Dialog_CheckButton(D, Id, 1);
    Dialog_Command(D, Id);
}

static bool IsPushButton(int32_t Kind)
{
    return Kind == DIALOG_DEFPUSHBUTTON || Kind == DIALOG_PUSHBUTTON;
}

void Dialog_PressEnter(Dialog *D, int32_t FocusId)
{
    DialogControl *Focus = FindControl(D, FocusId);

    if (!D)
        return;
    if (Focus && IsPushButton(Focus->Kind)) {
        Dialog_Click(D, FocusId);
        return;
    }
    // Only the first default button in template order is tried; if it is disabled or hidden,
    // Dialog_Click ignores it and Enter does nothing.
    for (const DialogControl &C : D->Controls)
        if (C.Kind == DIALOG_DEFPUSHBUTTON) {
            Dialog_Click(D, C.Id);
            return;
        }
}

int Dialog_UpdateData(Dialog *D)
{
    if (!D)
        return 0;
    // Recorded whether or not OnExchangeData is set, and the result is always 1.
    Record(D, "exchange");
    if (D->Handlers.OnExchangeData)
        D->Handlers.OnExchangeData(D, D->Handlers.Context);
    return 1;
}

/* ---- controls ---- */

/* Sets one of a control's flags, records the change as "<Event> <id> <0|1>" and shows it. */
static void SetFlag(Dialog *D, int32_t Id, bool DialogControl::*Flag, const char *Event, int Value)
{
    DialogControl *C = FindControl(D, Id);
    if (!C)
        return;
    // Nonzero values become true, so Dialog_EnableControl(D, 7, 5) records "enable 7 1". The event
    // is recorded even when the flag does not change.
    C->*Flag = Value != 0;
    Record(D, std::string(Event) + " " + std::to_string(Id) + " " + std::to_string(C->*Flag));
    ApplyState(*C);
}

void Dialog_CheckButton(Dialog *D, int32_t Id, int Checked)
{
    SetFlag(D, Id, &DialogControl::Checked, "check", Checked);
}

int Dialog_IsButtonChecked(Dialog *D, int32_t Id)
{
    DialogControl *C = FindControl(D, Id);
    // An unknown id reads as unchecked; the other queries likewise answer 0 for it.
    return C && C->Checked;
}

void Dialog_EnableControl(Dialog *D, int32_t Id, int Enabled)
{
    SetFlag(D, Id, &DialogControl::Enabled, "enable", Enabled);
}

int Dialog_IsControlEnabled(Dialog *D, int32_t Id)
{
    DialogControl *C = FindControl(D, Id);
    return C && C->Enabled;
}

void Dialog_ShowControl(Dialog *D, int32_t Id, int Visible)
{
    SetFlag(D, Id, &DialogControl::Visible, "show", Visible);
}

int Dialog_IsControlVisible(Dialog *D, int32_t Id)
{
    DialogControl *C = FindControl(D, Id);
    return C && C->Visible;
}

void Dialog_SetControlText(Dialog *D, int32_t Id, const char *Text)
{
    DialogControl *C = FindControl(D, Id);
    if (!C)
        return;
    // A null text is kept as "", so the getter never returns null.
    C->Text = Text ? Text : "";
    Record(D, "text " + std::to_string(Id) + " " + C->Text);
    ApplyState(*C);
}

const char *Dialog_GetControlText(Dialog *D, int32_t Id)
{
    DialogControl *C = FindControl(D, Id);
    // Unknown ids get a string literal, which stays valid for the life of the process.
    return C ? C->Text.c_str() : "";
}

int Dialog_GetControlRect(Dialog *D, int32_t Id, DialogRect *Rect)
{
    DialogControl *C = FindControl(D, Id);
    if (!C || !Rect)
        return 0;
    *Rect = C->Rect;
    // Rectangles are in pixels and client coordinates.
    return 1;
}

/* ---- the window ---- */

void Dialog_GetClientRect(Dialog *D, DialogRect *Rect)
{
    *Rect = { 0, 0, D->ClientWidth, D->ClientHeight };
}

void Dialog_GetWindowRect(Dialog *D, DialogRect *Rect)
{
    int32_t Left, Top, Right, Bottom;
    // Headless windows have a fixed place on the screen; a real window reports where FLTK has it.
    int32_t X = DIALOG_HEADLESS_LEFT, Y = DIALOG_HEADLESS_TOP;

    FrameSize(D, &Left, &Top, &Right, &Bottom);
    if (D->Frame) {
        X = D->Frame->x();
        Y = D->Frame->y();
    }
    *Rect = { X, Y, X + Left + D->ClientWidth + Right, Y + Top + D->ClientHeight + Bottom };
}

void Dialog_SetWindowSize(Dialog *D, int32_t Width, int32_t Height)
{
    int32_t Left, Top, Right, Bottom;

    FrameSize(D, &Left, &Top, &Right, &Bottom);
    // The frame is taken off the requested size, and each side is kept at least 1: a headless
    // width of 406 gives a 400-pixel client.
    D->ClientWidth  = Width - Left - Right > 1 ? Width - Left - Right : 1;
    D->ClientHeight = Height - Top - Bottom > 1 ? Height - Top - Bottom : 1;
    Record(D, "size " + std::to_string(Width) + "x" + std::to_string(Height));
    if (D->Frame) {
        /* A window without a resizable widget is fixed-size for the window
           manager; it stays fixed, at the new size. */
        D->Frame->size_range(D->ClientWidth, D->ClientHeight, D->ClientWidth, D->ClientHeight);
        // Setting the minimum and maximum to the same size tells the window manager the window
        // stays fixed at the new size.
        D->Frame->size(D->ClientWidth, D->ClientHeight);
        D->Frame->redraw();
    }
}

void Dialog_SetIcon(Dialog *D, const DialogImage *Icon)
{
    if (!D || !Icon)
        return;
    // Recorded even with no window; the image is built only when a window exists, and it stays in
    // D->Images until the dialog is deleted.
    Record(D, "icon " + std::to_string(Icon->Width) + "x" + std::to_string(Icon->Height));
    if (D->Frame)
        D->Frame->icon(MakeImage(D, Icon));
}

PlatformWindow *Dialog_GetPlatformWindow(Dialog *D)
{
    // The pointer lives inside the dialog, so it stays valid as long as D does. Its fields change
    // at open and close.
    return D ? &D->Window : nullptr;
}

/* ---- the headless record ---- */

int Dialog_GetEventCount(Dialog *D) { return D ? (int)D->Events.size() : 0; }

const char *Dialog_GetEvent(Dialog *D, int Index)
{
    // An index out of range gives "", not null.
    if (!D || Index < 0 || Index >= (int)D->Events.size())
        return "";
    return D->Events[(size_t)Index].c_str();
}

void Dialog_SetHeadlessScript(DialogScript Script, void *Context)
{
    // Replaces any earlier script; a null script leaves headless runs to end with Cancel.
    HeadlessScript        = Script;
    HeadlessScriptContext = Context;
}

#if defined(__SANITIZE_ADDRESS__)
/* Fontconfig keeps the fonts it has matched until the process ends. */
extern "C" const char *__lsan_default_suppressions(void)
{
    // LeakSanitizer reads this list at startup; print_suppressions=0 keeps the matched
    // suppressions out of its report.
    return "leak:libfontconfig.so\n";
}

extern "C" const char *__lsan_default_options(void)
{
    return "print_suppressions=0";
}
#endif
