/* A converter that crashes: in IsFormatCorrect32 when the document's first line is "check";
 * otherwise it accepts the document, and ForeignToRtf32 reports one block of RTF and then
 * crashes. */
#include <signal.h>
#include <stdio.h>
#include <string.h>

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

static void crash(void) {
  volatile int* nowhere = NULL;
  *nowhere = 1;
  raise(SIGSEGV); /* should the write not fault */
}

long InitConverter32(void* main_window, const char* application_name) { return 0; }

long IsFormatCorrect32(const char* path, char* class_name) {
  if (first_line_is(path, "check")) crash();
  return 1;
}

long ForeignToRtf32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    const char* subset, OstrivelRtfOutput output) {
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  rtf_writer_puts(&writer, "{\\rtf1 partial ");
  rtf_writer_flush(&writer);
  crash();
  return 0;
}

long RtfToForeign32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    OstrivelRtfInput input) {
  return -1;
}
