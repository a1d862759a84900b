/* A converter that reports how it was called, steered by the document's first line:
 *
 *   "answer N"  IsFormatCorrect32 answers N (other documents: 1). Any non-zero byte in the
 *               class-name block makes it answer 0, as the block must come zeroed.
 *   "init"      the RTF reads "{\rtf1 app=<name> window=<pointer> args=<ok|bad>}": the
 *               application name and window InitConverter32 got since the last conversion
 *               ("none" if it was not called), and whether ForeignToRtf32 got no storage and
 *               empty class and subset names.
 *   "count N"   fills the block with 'x', reports N bytes, then reports "answer=<A>" where A
 *               is what the program answered to N, and returns 0 whatever the answer was.
 *   "fds"       the RTF reads "{\rtf1 fds=<open descriptors, ascending> in=<target of 0>
 *               out=<target of 1> oom=<its oom_score_adj>}". */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "rtf_block_writer.h"

static char init_application[64] = "none";
static void* init_window = NULL;

static int read_first_line(const char* path, char* line, size_t size) {
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  const int ok = fgets(line, (int)size, file) != NULL;
  fclose(file);
  if (ok) line[strcspn(line, "\r\n")] = '\0';
  return ok;
}

long InitConverter32(void* main_window, const char* application_name) {
  snprintf(init_application, sizeof init_application, "%s",
           application_name ? application_name : "(null)");
  init_window = main_window;
  return 0;
}

long IsFormatCorrect32(const char* path, char* class_name) {
  for (int i = 0; i < OSTRIVEL_CLASS_NAME_SIZE; ++i) {
    if (class_name[i] != 0) return 0;
  }
  char line[64];
  long answer = 1;
  if (read_first_line(path, line, sizeof line) && strncmp(line, "answer ", 7) == 0) {
    answer = strtol(line + 7, NULL, 10);
  }
  return answer;
}

static long report_how_initialised(RtfBlockWriter* writer, void* storage,
                                   const char* class_name, const char* subset) {
  const int args_ok = storage == NULL && class_name && !*class_name && subset && !*subset;
  char rtf[160];
  snprintf(rtf, sizeof rtf, "{\\rtf1 app=%s window=%p args=%s}", init_application, init_window,
           args_ok ? "ok" : "bad");
  snprintf(init_application, sizeof init_application, "none");
  init_window = NULL;
  rtf_writer_puts(writer, rtf);
  rtf_writer_flush(writer);
  return 0;
}

static long report_count(char* rtf_block, OstrivelRtfOutput output, long count) {
  memset(rtf_block, 'x', OSTRIVEL_RTF_BLOCK_SIZE);
  const long answer = output(count, 10);
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  char text[32];
  snprintf(text, sizeof text, "answer=%ld", answer);
  rtf_writer_puts(&writer, text);
  rtf_writer_flush(&writer);
  return 0;
}

static int compare_ints(const void* a, const void* b) {
  return *(const int*)a - *(const int*)b;
}

static void put_link_target(RtfBlockWriter* writer, const char* label, int fd) {
  char link[32];
  char target[256];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  target[length > 0 ? length : 0] = '\0';
  rtf_writer_puts(writer, label);
  rtf_writer_puts(writer, target);
}

static long report_descriptors(char* rtf_block, OstrivelRtfOutput output) {
  int fds[256];
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -5;
  for (struct dirent* entry; (entry = readdir(dir)) != NULL && count < 256;) {
    const int fd = atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd != dirfd(dir)) fds[count++] = fd;
  }
  closedir(dir);
  qsort(fds, (size_t)count, sizeof fds[0], compare_ints);
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  rtf_writer_puts(&writer, "{\\rtf1 fds=");
  for (int i = 0; i < count; ++i) {
    char number[16];
    snprintf(number, sizeof number, i ? " %d" : "%d", fds[i]);
    rtf_writer_puts(&writer, number);
  }
  put_link_target(&writer, " in=", 0);
  put_link_target(&writer, " out=", 1);
  char oom[16] = "";
  FILE* file = fopen("/proc/self/oom_score_adj", "r");
  if (file) {
    if (!fgets(oom, sizeof oom, file)) oom[0] = '\0';
    fclose(file);
  }
  oom[strcspn(oom, "\n")] = '\0';
  rtf_writer_puts(&writer, " oom=");
  rtf_writer_puts(&writer, oom);
  rtf_writer_puts(&writer, "}");
  rtf_writer_flush(&writer);
  return 0;
}

long ForeignToRtf32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    const char* subset, OstrivelRtfOutput output) {
  char line[64];
  if (!read_first_line(path, line, sizeof line)) return -2;
  if (strncmp(line, "count ", 6) == 0) {
    return report_count(rtf_block, output, strtol(line + 6, NULL, 10));
  }
  if (strcmp(line, "fds") == 0) return report_descriptors(rtf_block, output);
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  return report_how_initialised(&writer, storage, class_name, subset);
}

long RtfToForeign32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    OstrivelRtfInput input) {
  return -1;
}
