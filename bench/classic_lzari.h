/* The classic LZARI coder as a plain C transcription of the algorithm: file-static
   state, byte streams through stdio. Serves as the reference for the golden bytes
   in the codec tests and as the baseline of the codec benchmark. */
#ifndef HELVOR_CLASSIC_LZARI_H
#define HELVOR_CLASSIC_LZARI_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each call starts from zeroed state. Return 1 on success, 0 on a failure. */
int ClassicLzariEncode(FILE* infile, FILE* outfile);
int ClassicLzariDecode(FILE* infile, FILE* outfile);

#ifdef __cplusplus
}
#endif

#endif
