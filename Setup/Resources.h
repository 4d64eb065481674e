/*
 * Resources.h - the setup program's dialog template, picture and icon.
 */
#ifndef LANTERN_SETUP_RESOURCES_H
#define LANTERN_SETUP_RESOURCES_H

#include "Platform/Dialog.h"

#define SETUP_TEMPLATE_ID       102     /* the setup dialog */
#define SETUP_ICON_ID           128     /* 32 x 32 */
#define SETUP_PICTURE_ID        129     /* 98 x 128, decoration */

#define SETUP_PICTURE_WIDTH     98
#define SETUP_PICTURE_HEIGHT    128
#define SETUP_ICON_SIZE         32

/* Control ids of the setup dialog */
#define SETUP_ID_ACCEPT         DIALOG_ID_OK
#define SETUP_ID_CANCEL         DIALOG_ID_CANCEL
#define SETUP_ID_FAST           1000    /* fast Direct3D */
#define SETUP_ID_REGULAR        1001    /* regular Direct3D */
#define SETUP_ID_OPENGL         1002
#define SETUP_ID_COLOR32        1003
#define SETUP_ID_COLOR16        1004
#define SETUP_ID_RES640         1005
#define SETUP_ID_RES800         1006
#define SETUP_ID_RES1024        1007
#define SETUP_ID_RES1280        1008
#define SETUP_ID_WINDOWED       1009
#define SETUP_ID_ADVANCED       1010
#define SETUP_ID_COLLAPSED      1011    /* marks where the collapsed dialog ends */
#define SETUP_ID_CLOSE_LABEL    1012

extern const DialogTemplate SetupTemplate;

/* The image resources SETUP_ICON_ID and SETUP_PICTURE_ID; null for any other id. */
const DialogImage *SetupResources_LoadImage(int32_t Id);

#endif
