/*
 * ErrorLog.cpp - the process-wide error log.
 */
#include "Support/ErrorLog.h"

#include <stdio.h>
#include <string.h>

// The newest records, oldest at index 0; ErrorLogCount is how many slots are in use.
static ErrorRecord ErrorLog[ERRORLOG_MAX];
static int         ErrorLogCount;

/* Appends Src to a record text, cutting everything beyond ERRORLOG_TEXT_MAX. */
static void AppendCut(char *Text, const char *Src)
{
    size_t Used = strlen(Text);
    // Relies on Text already holding at most ERRORLOG_TEXT_MAX characters; with 120 used, a
    // 20-character Src keeps only 8.
    size_t Room = ERRORLOG_TEXT_MAX - Used;
    size_t Len  = strlen(Src);

    if (Len > Room)
        Len = Room;
    memcpy(Text + Used, Src, Len);
    Text[Used + Len] = '\0';
}

static const char *LastPathComponent(const char *Path)
{
    // Only backslashes separate components: "Engine\System" yields "System", and a path without
    // one is kept whole.
    const char *Slash = strrchr(Path, '\\');
    return Slash ? Slash + 1 : Path;
}

void ErrorLog_Add(int32_t Code, const char *Message, const char *SourcePath, int32_t Line,
                  const char *UserText, const char *Context)
{
    ErrorRecord *Rec;
    char         Number[16];

    // When the log is full, the oldest record is dropped by shifting the other 29 down, and the
    // last slot is reused.
    if (ErrorLogCount == ERRORLOG_MAX) {
        memmove(&ErrorLog[0], &ErrorLog[1], sizeof(ErrorLog[0]) * (ERRORLOG_MAX - 1));
        ErrorLogCount = ERRORLOG_MAX - 1;
    }

    Rec = &ErrorLog[ErrorLogCount];
    Rec->Code = Code;
    Rec->Text[0] = '\0';

    if (Message)
        AppendCut(Rec->Text, Message);
    AppendCut(Rec->Text, " ");
    if (SourcePath) {
        AppendCut(Rec->Text, LastPathComponent(SourcePath));
        AppendCut(Rec->Text, " ");
    }
    snprintf(Number, sizeof(Number), "%d", (int)Line);
    AppendCut(Rec->Text, Number);
    if (UserText && UserText[0]) {
        AppendCut(Rec->Text, " ");
        AppendCut(Rec->Text, UserText);
    }
    // Context is appended with no separating space.
    if (Context && Context[0])
        AppendCut(Rec->Text, Context);

    ErrorLogCount++;
}

void ErrorLog_Clear(void)
{
    // Only the count is reset; the old texts stay until later Adds overwrite them.
    ErrorLogCount = 0;
}

int ErrorLog_GetCount(void)
{
    return ErrorLogCount;
}

int ErrorLog_AppendText(const char *Text)
{
    if (!Text || ErrorLogCount == 0)
        return 0;
    // Extends the newest record, under the same length cut.
    AppendCut(ErrorLog[ErrorLogCount - 1].Text, Text);
    return 1;
}

int ErrorLog_GetError(int Index, int32_t *Code, const char **Text)
{
    if (Index < 0 || Index >= ErrorLogCount)
        return 0;
    if (Code)
        *Code = ErrorLog[Index].Code;
    if (Text)
        *Text = ErrorLog[Index].Text;
    return 1;
}
