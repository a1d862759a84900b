/* A converter that goes on calling the output callback after ForeignToRtf32 returned. It
 * reports "{\rtf1 done}" and returns 0, leaving a thread behind that asks the callback
 * (with a count of 0) until it is no longer answered with 0, that is until the conversion is
 * over, and then reports blocks of 'z' and a negative count for ever. */
#include <pthread.h>
#include <sched.h>
#include <string.h>

#include "rtf_block_writer.h"

static OstrivelRtfOutput late_output;
static char* late_block;

static void* call_back_late(void* unused) {
  while (late_output(0, 0) == 0) sched_yield();
  for (;;) {
    memset(late_block, 'z', OSTRIVEL_RTF_BLOCK_SIZE);
    late_output(OSTRIVEL_RTF_BLOCK_SIZE, 100);
    late_output(-5, 100);
  }
  return NULL;
}

long IsFormatCorrect32(const char* path, char* class_name) { return 1; }

long ForeignToRtf32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    const char* subset, OstrivelRtfOutput output) {
  RtfBlockWriter writer = rtf_writer_start(rtf_block, output);
  rtf_writer_puts(&writer, "{\\rtf1 done}");
  rtf_writer_flush(&writer);
  late_output = output;
  late_block = rtf_block;
  pthread_t thread;
  if (pthread_create(&thread, NULL, call_back_late, NULL) == 0) pthread_detach(thread);
  return 0;
}

long RtfToForeign32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    OstrivelRtfInput input) {
  return -1;
}
