/* A converter that accepts every file and reports full blocks of RTF for as long as the
 * program lets it: it never ends on its own. */
#include <string.h>

#include "rtf_block_writer.h"

long IsFormatCorrect32(const char* path, char* class_name) { return 1; }

long ForeignToRtf32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    const char* subset, OstrivelRtfOutput output) {
  memcpy(rtf_block, "{\\rtf1 ", 7);
  memset(rtf_block + 7, 'w', OSTRIVEL_RTF_BLOCK_SIZE - 7);
  if (output(OSTRIVEL_RTF_BLOCK_SIZE, 0) != 0) return -4;
  memset(rtf_block, 'w', OSTRIVEL_RTF_BLOCK_SIZE);
  while (output(OSTRIVEL_RTF_BLOCK_SIZE, 50) == 0) {
  }
  return -4;
}

long RtfToForeign32(const char* path, void* storage, char* rtf_block, const char* class_name,
                    OstrivelRtfInput input) {
  return -1;
}
