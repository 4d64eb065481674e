/*
 * ErrorLog.h - the process-wide log of the most recent failures.
 *
 * Every engine function that gives up adds one record: its error code and
 * a text composed of a message, the last component of the caller's source
 * path, the line and an optional context.  The log keeps the newest
 * ERRORLOG_MAX records and never fails.
 */
#ifndef LANTERN_SUPPORT_ERRORLOG_H
#define LANTERN_SUPPORT_ERRORLOG_H

#include <stdint.h>

#define ERRORLOG_MAX        30
#define ERRORLOG_TEXT_MAX   128     /* characters, not counting the terminator */

typedef struct ErrorRecord {
    int32_t Code;
    char    Text[ERRORLOG_TEXT_MAX + 1];
} ErrorRecord;

void ErrorLog_Add(int32_t Code, const char *Message, const char *SourcePath, int32_t Line,
                  const char *UserText, const char *Context);
void ErrorLog_Clear(void);
int  ErrorLog_GetCount(void);
int  ErrorLog_AppendText(const char *Text);
int  ErrorLog_GetError(int Index, int32_t *Code, const char **Text);

/*
 * Engine modules report through this macro.  Each source file defines
 * ERRORLOG_SOURCE to its module path ("Engine/System", "VFile/vfile", ...)
 * before using it; Context is null or a short text.
 */
#define ERRORLOG_ADD(Code, Context) \
    ErrorLog_Add((Code), "", ERRORLOG_SOURCE, __LINE__, "", (Context))

#endif
