/* A converter that never returns: in IsFormatCorrect32 when the document's first line is
 * "check"; otherwise it accepts the document, and ForeignToRtf32 reports one block of RTF and
 * then waits for ever. Before it starts waiting it creates "<document>.hanging", so that a
 * test knows the converter is stuck. It ignores the polite signals. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "rtf_block_writer.h"

static int first_line_is(const char* path, const char* expected) {
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  char line[64] = "";
  const int read = fgets(line, sizeof line, file) != NULL;
  fclose(file);
  line[strcspn(line, "\r\n")] = '\0';
  return read && strcmp(line, expected) == 0;
}

static void hang(const char* path) {
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  char marker[4096];
  snprintf(marker, sizeof marker, "%s.hanging", path);
  const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (;;) pause();
}

long InitConverter32(void* main_window, const char* application_name) { return 0; }

long IsFormatCorrect32(const char* path, char* class_name) {
  if (first_line_is(path, "check")) hang(path);
  return 1;
}

long ForeignToRtf32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    const char* subset, OstrivelRtfOutput output) {
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  rtf_writer_puts(&writer, "{\\rtf1 first block ");
  rtf_writer_flush(&writer);
  hang(path);
  return 0;
}

long RtfToForeign32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    OstrivelRtfInput input) {
  return -1;
}
