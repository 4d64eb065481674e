/*
 * Resources.cpp - the setup dialog as data, and its pictures.
 *
 * The texts, including their runs of blanks, are the dialog's own.  The
 * picture and the icon are a lantern drawn at start-up into 256 colours.
 */
#include "Setup/Resources.h"

#include <math.h>

#define RADIO   (DIALOG_STYLE_GROUP | DIALOG_STYLE_TABSTOP)
#define BUTTON  DIALOG_STYLE_TABSTOP

// Each entry gives an id, a kind, a text, its position and size, a style and, for the picture, its
// image id. SETUP_ID_COLLAPSED is the expander's marker: the collapsed dialog ends at its bottom,
// 155 + 8 = 163 in the template's units. This hides the two group boxes from 175 down and the
// close label at 319.
static const DialogItem SetupItems[] = {
    { SETUP_ID_ACCEPT, DIALOG_DEFPUSHBUTTON, "Accept", 333, 19, 50, 14, BUTTON, 0 },
    { SETUP_ID_CANCEL, DIALOG_PUSHBUTTON, "Cancel", 333, 42, 50, 14, BUTTON, 0 },
    { SETUP_ID_FAST, DIALOG_RADIOBUTTON, "Faster Direct3D video driver - may not work on all systems",
      27, 28, 198, 16, RADIO, 0 },
    { SETUP_ID_REGULAR, DIALOG_RADIOBUTTON, "Regular Direct3D video driver - compatible with most systems",
      27, 46, 205, 17, RADIO, 0 },
    { SETUP_ID_OPENGL, DIALOG_RADIOBUTTON, "OpenGl video driver", 27, 65, 160, 16, RADIO, 0 },
    { DIALOG_NO_ID, DIALOG_GROUPBOX, "Video Driver Selection", 20, 14, 222, 73, 0, 0 },
    { DIALOG_NO_ID, DIALOG_GROUPBOX, "Color Depth", 247, 15, 77, 43, 0, 0 },
    { SETUP_ID_COLOR32, DIALOG_RADIOBUTTON, "32 bit color", 257, 25, 61, 13, RADIO, 0 },
    { SETUP_ID_COLOR16, DIALOG_RADIOBUTTON, "16 bit color", 257, 39, 57, 15, RADIO, 0 },
    { SETUP_ID_RES640, DIALOG_RADIOBUTTON, "Standard    - 640x480", 27, 106, 84, 13, RADIO, 0 },
    { SETUP_ID_RES800, DIALOG_RADIOBUTTON, "Medium      - 800x600", 122, 105, 86, 13, RADIO, 0 },
    { SETUP_ID_RES1024, DIALOG_RADIOBUTTON, "Large         - 1024x768", 27, 121, 89, 13, RADIO, 0 },
    { SETUP_ID_RES1280, DIALOG_RADIOBUTTON, "Very Large - 1280x1024", 122, 119, 92, 13, RADIO, 0 },
    { DIALOG_NO_ID, DIALOG_GROUPBOX, "Screen Resolution", 20, 94, 198, 59, 0, 0 },
    { SETUP_ID_WINDOWED, DIALOG_RADIOBUTTON, "Windowed - 800x600", 27, 134, 87, 13, RADIO, 0 },
    { DIALOG_NO_ID, DIALOG_PICTURE, "", 253, 74, 65, 79, 0, SETUP_PICTURE_ID },
    { SETUP_ID_ADVANCED, DIALOG_PUSHBUTTON, "Advanced >>", 333, 136, 50, 16, BUTTON, 0 },
    { SETUP_ID_COLLAPSED, DIALOG_STATIC, "Collapsed", 187, 155, 49, 8, 0, 0 },
    { SETUP_ID_CLOSE_LABEL, DIALOG_STATIC, "<< Close", 137, 319, 38, 8, 0, 0 },
    { DIALOG_NO_ID, DIALOG_GROUPBOX, "Direct3D", 22, 175, 178, 140, 0, 0 },
    { DIALOG_NO_ID, DIALOG_GROUPBOX, "OpenGl", 209, 175, 178, 140, 0, 0 },
};

// The item count comes from the array's size, so adding an entry to SetupItems needs no other
// change.
const DialogTemplate SetupTemplate = {
    SETUP_TEMPLATE_ID,
    DIALOG_STYLE_POPUP | DIALOG_STYLE_VISIBLE | DIALOG_STYLE_CAPTION | DIALOG_STYLE_SYSMENU |
        DIALOG_STYLE_MODALFRAME | DIALOG_STYLE_SETFONT,
    DIALOG_EXSTYLE_APPWINDOW,
    "Modepick ",
    "MS Sans Serif", 8,
    409, 334,
    SetupItems, (int32_t)(sizeof(SetupItems) / sizeof(SetupItems[0])),
};

/* ---- the lantern ---- */

/*
 * Palette: 0-127 the night behind the lantern, dark to deep blue; 128-255
 * its light, from dull brass through amber to a white-hot flame.
 */
static void MakePalette(uint8_t *Palette)
{
    // The night half runs, from index 0 to 127, red 8 to 23, green 12 to 43 and blue 30 to 157.
    for (int I = 0; I < 128; I++) {
        Palette[I * 3 + 0] = (uint8_t)(8 + I / 8);
        Palette[I * 3 + 1] = (uint8_t)(12 + I / 4);
        Palette[I * 3 + 2] = (uint8_t)(30 + I);
    }
    for (int I = 0; I < 128; I++) {
        // T runs from 0 to 1. Red reaches 255 at T = 1/1.6 = 0.625 (index 208) and stays there.
        // Green rises with T squared from 35 to 255, and blue with T to the fourth power from 10
        // to 240, so only the top indices turn white.
        double T = I / 127.0;
        Palette[(128 + I) * 3 + 0] = (uint8_t)(60 + 195 * fmin(1.0, T * 1.6));
        Palette[(128 + I) * 3 + 1] = (uint8_t)(35 + 220 * T * T);
        Palette[(128 + I) * 3 + 2] = (uint8_t)(10 + 230 * T * T * T * T);
    }
}

// The edges count as inside.
static int InBox(double X, double Y, double Left, double Top, double Right, double Bottom)
{
    return X >= Left && X <= Right && Y >= Top && Y <= Bottom;
}

/* One pixel of the lantern at (X, Y) in a 1 x 1.3 frame: a colour index. */
static uint8_t LanternPixel(double X, double Y)
{
    // Glow is 1 at (0.5, 0.72) and falls faster across than down, with weights 9 and 5. Ring is
    // the distance from the handle's centre.
    double Dx = X - 0.5, Dy = Y - 0.72;
    double Glow = exp(-(Dx * Dx * 9.0 + Dy * Dy * 5.0));
    double Ring = sqrt((X - 0.5) * (X - 0.5) + (Y - 0.17) * (Y - 0.17));
    double Shade;

    // The tests run in order and the first match returns, so the handle wins over the cap and the
    // cap over the glass. The handle is a band 0.018 either side of radius 0.09, only above Y =
    // 0.2. It is index 170 in the middle.
    if (fabs(Ring - 0.09) < 0.018 && Y < 0.2)                           /* handle */
        return (uint8_t)(150 + 40 * (0.5 - fabs(X - 0.5)));
    // The cap widens by 1.4 per unit of Y: it has half-width 0.06 at its top and 0.06 + 0.16 * 1.4
    // = 0.284 at Y = 0.42. Its index runs from 210 at the middle to 158 at the edge.
    if (InBox(X, Y, 0.5 - 0.06 - (Y - 0.26) * 1.4, 0.26, 0.5 + 0.06 + (Y - 0.26) * 1.4, 0.42))
        return (uint8_t)(150 + 60 * (1.0 - fabs(X - 0.5) * 3.0));       /* cap */
    // The base is index 200 at the middle and 174 at X = 0.24.
    if (InBox(X, Y, 0.24, 1.06, 0.76, 1.14))
        return (uint8_t)(150 + 50 * (1.0 - fabs(X - 0.5) * 2.0));       /* base */
    if (InBox(X, Y, 0.28, 0.42, 0.72, 1.06)) {                          /* glass and bars */
        // Bars stand at both sides of the glass and down its middle, at indices 140 to 170 as the
        // glow rises.
        if (fabs(X - 0.28) < 0.025 || fabs(X - 0.72) < 0.025 || fabs(X - 0.5) < 0.012)
            return (uint8_t)(140 + 30 * Glow);
        // The flame is an ellipse around (0.5, 0.78). Above its centre the factor 0.6 stretches it
        // up to about Y = 0.57, and below it 1.4 shortens it.
        double Fx = (X - 0.5) / 0.07, Fy = (Y - 0.78) / 0.16;
        double Flame = Fx * Fx + Fy * Fy * (Fy < 0 ? 0.6 : 1.4);
        // Flame runs from 0 to under 1, giving index 255 at the centre down to 215 at the rim.
        if (Flame < 1.0)
            return (uint8_t)(255 - 40 * Flame);
        return (uint8_t)(150 + 80 * Glow);
    }
    // The sky is capped at 127, so it never reaches the light half of the palette.
    Shade = 20 + 90 * Glow + 16 * (1.3 - Y);                            /* night sky */
    return (uint8_t)(Shade > 127 ? 127 : Shade);
}

static void DrawLantern(int32_t Width, int32_t Height, uint8_t *Indices)
{
    for (int32_t Y = 0; Y < Height; Y++)
        for (int32_t X = 0; X < Width; X++)
            Indices[Y * Width + X] = LanternPixel((X + 0.5) / Width, (Y + 0.5) / Height * 1.3);
}

const DialogImage *SetupResources_LoadImage(int32_t Id)
{
    static uint8_t     Palette[256 * 3];
    static uint8_t     Picture[SETUP_PICTURE_WIDTH * SETUP_PICTURE_HEIGHT];
    static uint8_t     Icon[SETUP_ICON_SIZE * SETUP_ICON_SIZE];
    static DialogImage PictureImage = { SETUP_PICTURE_WIDTH, SETUP_PICTURE_HEIGHT, Picture, Palette };
    static DialogImage IconImage    = { SETUP_ICON_SIZE, SETUP_ICON_SIZE, Icon, Palette };
    static int         Drawn;

    // Both images and their shared palette are drawn on the first call only. The returned pointers
    // refer to static storage.
    if (!Drawn) {
        MakePalette(Palette);
        DrawLantern(SETUP_PICTURE_WIDTH, SETUP_PICTURE_HEIGHT, Picture);
        DrawLantern(SETUP_ICON_SIZE, SETUP_ICON_SIZE, Icon);
        Drawn = 1;
    }
    if (Id == SETUP_PICTURE_ID)
        return &PictureImage;
    if (Id == SETUP_ICON_ID)
        return &IconImage;
    // Any other id gives NULL.
    return NULL;
}
