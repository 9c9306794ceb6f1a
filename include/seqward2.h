/*
 * libseqward2: the readings of seqward2 for programs, from C and C++.
 *
 * A scanner reads bytes given in pieces of any size and calls back with each
 * finding, in the order of the findings' last bytes, with the fields of the
 * JSON report (seqward2 FILE /J): which reading found it, its severity, its
 * offset, length, line and column, its mnemonic and name, its parameters,
 * its first bytes, a key reassignment's key and the bytes the key would
 * type, a string's text, and the rest of the report's values (kind and the
 * fields after json); with SEQWARD2_NO_JSON the values alone, without the
 * object itself. The findings are the same whatever the piece sizes.
 * With seqward2_scanner_set_repeats(), a short classic finding whose values
 * are those of one handed before comes as a repeat instead: its position and
 * the slot of the finding it repeats, handed in batches.
 * At the end it gives the counts and the status the command would end with.
 * A copier writes the safe copy (seqward2 FILE /S) of bytes given in pieces
 * of any size through the caller's callback: text, colours and layout kept,
 * everything that would act on a terminal dropped, the same copy whatever
 * the pieces; a text copier the plain text (/T), every sequence dropped. A drawer writes the drawn copy (seqward2 FILE /V) of bytes given
 * in pieces: the file drawn as the classic console draws it (its SAUCE record
 * read and not drawn), as UTF-8 text rows with SGR colours only, each ending
 * with a reset and a line end. seqward2_render_safe() gives the safe rendering of a byte
 * string, the one the report shows names and texts with.
 *
 * Every object is made with all the memory it uses: nothing is allocated
 * after seqward2_scanner_new(), nothing is kept in global state, no C++
 * exception leaves a call, and every error is a returned code. Separate
 * objects may be used on separate threads at once; one object by one thread
 * at a time. The bytes fed are the caller's again when the call returns:
 * what a finding still to come needs of them is copied into the scanner.
 * A callback that feeds, finishes or resets the object that calls it gets
 * SEQWARD2_ERROR_STATE; one that frees it gets no more calls, and the object
 * goes when the call that called back returns.
 *
 *     cc app.c $(pkg-config --cflags --libs seqward2)
 *
 * Example: a logger that says what the terminal would do with a message.
 *
 *     #include <seqward2.h>
 *     #include <stdio.h>
 *     #include <string.h>
 *
 *     static void show(void *context, const seqward2_finding *f) {
 *         (void)context;
 *         printf("%s at line %llu column %llu: %s\n", f->severity_name,
 *                (unsigned long long)f->line, (unsigned long long)f->column, f->name);
 *     }
 *
 *     int main(void) {
 *         static const char message[] = "build done\033[0;68;\"rm -rf ~\";13p\n";
 *         seqward2_scanner *scanner;
 *         seqward2_counts counts;
 *         if (seqward2_scanner_new(SEQWARD2_TERMINALS, show, NULL, &scanner) != SEQWARD2_OK) return 1;
 *         seqward2_scanner_feed(scanner, message, strlen(message));
 *         seqward2_scanner_finish(scanner, &counts);
 *         seqward2_scanner_free(scanner);
 *         return counts.status;   // 4: a key reassignment
 *     }
 */
#ifndef SEQWARD2_H
#define SEQWARD2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SEQWARD2_API
#elif defined(__GNUC__)
#define SEQWARD2_API __attribute__((visibility("default")))
#else
#define SEQWARD2_API
#endif

/** The library's version: 2.0, the command's. */
#define SEQWARD2_VERSION_MAJOR 2
#define SEQWARD2_VERSION_MINOR 0

/** What every call returns: SEQWARD2_OK, or an error below (all negative). */
#define SEQWARD2_OK 0
#define SEQWARD2_ERROR_ARGUMENT (-1) /* a null pointer where one is needed, or an unknown option */
#define SEQWARD2_ERROR_MEMORY (-2)   /* the object could not be made */
#define SEQWARD2_ERROR_STATE (-3)    /* fed or finished after its end (seqward2_scanner_reset starts it again), or called from its own callback */
#define SEQWARD2_ERROR_ROOM (-4)     /* the output buffer is too small */
#define SEQWARD2_ERROR_INTERNAL (-5) /* the library failed inside: the object is ended */
#define SEQWARD2_ERROR_WRITE (-6)    /* the safe copy's write callback failed: the copier is ended */

/** The options of a scanner, or-ed together (0: the classic reading, every finding). */
#define SEQWARD2_TERMINALS 1u    /* also the readings of today's terminals, vt500 and console (/A) */
#define SEQWARD2_HARMFUL_ONLY 2u /* call back for the harmful findings only; counts and status stay (/R) */
#define SEQWARD2_NO_JSON 4u      /* leave the JSON object out of the findings (json NULL, json_length 0): the values alone, without writing it */

/** What follows "sequence" in a finding's JSON object (kind in seqward2_finding). */
#define SEQWARD2_KIND_PLAIN 0       /* nothing, or a key reassignment's fields (reassignment) */
#define SEQWARD2_KIND_REQUEST 1     /* a report request: typed_back_what and typed_back, when it types back */
#define SEQWARD2_KIND_TEXT 2        /* a control sequence's or a shown text: text */
#define SEQWARD2_KIND_STRING 3      /* a string: selection, or label and text; then ended */
#define SEQWARD2_KIND_READ_ON 4     /* a string read on past an 8-bit byte ("read_on"): label, text, ended */
#define SEQWARD2_KIND_COPIED_TEXT 5 /* a copied text: request, text, ended */
#define SEQWARD2_KIND_CLIPBOARD 6   /* a clipboard write: selection, string_parameters, text, skipped, ended */
#define SEQWARD2_KIND_USER_KEYS 7   /* user-defined keys: clears, locks, keys, keys_total, stopped, ended */

/** Which reading found it ("reading" in the JSON report). */
#define SEQWARD2_READING_CLASSIC 0
#define SEQWARD2_READING_VT500 1
#define SEQWARD2_READING_CONSOLE 2

/** Its severity, the status it implies on its own ("severity": "sequence" or "harmful"). */
#define SEQWARD2_SEVERITY_SEQUENCE 3
#define SEQWARD2_SEVERITY_HARMFUL 4

/** An empty parameter of the readings of today's terminals (null in the JSON report). */
#define SEQWARD2_PARAMETER_DEFAULT INT64_MIN

/** Bytes a finding carries: its first bytes (not NUL-terminated) and their real length (total > length: cut). */
typedef struct seqward2_bytes {
    const char *bytes; /* NULL: the finding has none */
    size_t length;
    uint64_t total;
} seqward2_bytes;

/** A user-defined key of a SEQWARD2_KIND_USER_KEYS finding ("keys" of the JSON report). */
typedef struct seqward2_key {
    const char *name;          /* "F6" ..., NULL for a number with no key */
    int has_key;               /* 0: the key number is out of range (null in the report) */
    int key;                   /* the key number */
    seqward2_bytes types;      /* the bytes it types */
    uint64_t skipped;          /* bytes of them left out (0: none) */
} seqward2_key;

/** One finding, valid during the call that hands it over. Names follow the JSON report's fields. */
typedef struct seqward2_finding {
    int reading;               /* SEQWARD2_READING_... */
    const char *reading_name;  /* "classic", "vt500", "console" */
    int severity;              /* SEQWARD2_SEVERITY_... */
    const char *severity_name; /* "sequence", "harmful" */
    uint64_t offset;           /* 0-based offset of its first byte */
    uint64_t length;           /* its bytes */
    uint64_t line;             /* counting LFs from 1 */
    uint64_t column;           /* characters from 1 (a well-formed UTF-8 character is one, every other byte one) */
    const char *mnemonic;      /* "CUP", "!!!", "OSC" ... */
    const char *name;          /* the report's heading */
    const char *form;          /* "7-bit", "8-bit", "8-bit UTF-8"; NULL for the classic reading */
    const int64_t *parameters; /* the values (SEQWARD2_PARAMETER_DEFAULT where empty); NULL for none */
    size_t parameter_count;
    int parameters_cut;        /* more values followed than were kept */
    seqward2_bytes sequence;   /* its first bytes in the input (at most 1024) */
    int reassignment;          /* a key reassignment: key_name, key_codes and types when it is decoded */
    int undecodable;           /* a key reassignment that cannot be taken apart */
    const char *key_name;      /* "<F10>" ..., NULL for none */
    int key_codes[2];          /* 0 and the code for an extended key, else the character's code */
    size_t key_code_count;
    seqward2_bytes types;      /* the exact bytes the key would type */
    const char *label;         /* what a string's text is ("title", "text" ...), or NULL */
    seqward2_bytes text;       /* a string's text, a clipboard or copied text, a control sequence's text */
    seqward2_bytes selection;  /* a clipboard write's selection */
    const char *ended;         /* how a string ended: "ST", "BEL", "CAN", "SUB", "ESC", "C1", "end of input"; or NULL */
    const char *json;          /* the finding's object as the JSON report writes it, with its line end; NULL with SEQWARD2_NO_JSON */
    size_t json_length;        /* 0 with SEQWARD2_NO_JSON */
    /* The rest of the JSON report's fields, so that a caller can make the whole object from the values: */
    int kind;                  /* SEQWARD2_KIND_...: which of the report's fields follow "sequence" */
    const char *details;       /* the detail lines ("details"), each ending with LF, safely rendered; NULL for none */
    size_t details_length;
    int details_cut;           /* more detail lines followed than were kept ("details_cut") */
    seqward2_bytes cut;        /* why a key reassignment is shown cut ("cut", safely rendered), or NULL */
    const char *typed_back_what; /* SEQWARD2_KIND_REQUEST: what it types back ("window title" ...), or NULL */
    seqward2_bytes typed_back; /* and the text it types back (NULL: not known, null in the report) */
    int typed_back_cut;        /* that text is cut short */
    seqward2_bytes request;    /* SEQWARD2_KIND_COPIED_TEXT: the request's own text */
    seqward2_bytes string_parameters; /* SEQWARD2_KIND_CLIPBOARD: its parameters before the text ("parameters"), or NULL */
    uint64_t skipped;          /* SEQWARD2_KIND_CLIPBOARD: bytes of the text left out ("skipped"; 0: none) */
    const char *clears;        /* SEQWARD2_KIND_USER_KEYS: "all" or "defined" */
    int locks;                 /* SEQWARD2_KIND_USER_KEYS: the keys are locked */
    const seqward2_key *keys;        /* SEQWARD2_KIND_USER_KEYS: the keys defined ("keys", at most 32) */
    size_t key_count;
    uint64_t keys_total;       /* the keys defined, counted past those kept */
    int stopped;               /* SEQWARD2_KIND_USER_KEYS: the definitions stopped at a bad one ("stopped") */
    int slot;                  /* with seqward2_scanner_set_repeats: the slot (from 1) its repeats name it by; 0: none */
} seqward2_finding;


/** What the scanner calls with each finding. */
typedef void (*seqward2_finding_fn)(void *context, const seqward2_finding *finding);

/** The counts at the end ("end" object of the JSON report) and the status the command would end with. */
typedef struct seqward2_counts {
    uint64_t bytes_checked;
    uint64_t sequences;          /* classic sequences (ESC "[") */
    uint64_t harmful;            /* of those, key reassignments */
    uint64_t terminal_sequences; /* with SEQWARD2_TERMINALS: what today's terminals act on */
    uint64_t terminal_harmful;
    int status;                  /* 0 nothing found, 3 escape sequences, 4 something harmful */
} seqward2_counts;

typedef struct seqward2_scanner seqward2_scanner;

/** Makes a scanner with options (SEQWARD2_TERMINALS, SEQWARD2_HARMFUL_ONLY, SEQWARD2_NO_JSON) calling found(context, ...) with each finding; *scanner is the new object, or NULL on an error. */
SEQWARD2_API int seqward2_scanner_new(unsigned options, seqward2_finding_fn found, void *context,
                                      seqward2_scanner **scanner);

/** Reads the next length bytes of the input (a piece of any size, 0 included), calling back with what ends in them. */
SEQWARD2_API int seqward2_scanner_feed(seqward2_scanner *scanner, const void *data, size_t length);

/** Ends the input: calls back with what ends with it and fills *counts (counts may be NULL). */
SEQWARD2_API int seqward2_scanner_finish(seqward2_scanner *scanner, seqward2_counts *counts);

/** The longest sequence a repeat stands for, and the slots a scanner keeps findings in for their repeats. */
#define SEQWARD2_REPEAT_BYTES 16
#define SEQWARD2_REPEAT_SLOTS 256

/** A classic finding found again: the same values as the finding last handed with this slot, at another place. */
typedef struct seqward2_repeat {
    uint64_t offset;
    uint64_t line;
    uint64_t column;
    uint32_t slot;             /* the slot (from 1) of the finding it repeats */
    uint32_t unused;           /* 0 */
} seqward2_repeat;

/** What the scanner calls with repeats (count of them, at least 1, in the order found; valid during the call). */
typedef void (*seqward2_repeats_fn)(void *context, const seqward2_repeat *repeats, size_t count);

/** Has the scanner hand a classic finding that is not a key reassignment and whose sequence, whole and at most
 * SEQWARD2_REPEAT_BYTES long, is that of the finding last handed with a slot, as a repeat through repeats(context,
 * ...) instead of found(); every finding keeps its place in the order; NULL: every finding through found(). */
SEQWARD2_API int seqward2_scanner_set_repeats(seqward2_scanner *scanner, seqward2_repeats_fn repeats);

/** Readies the scanner for a new input, with the same options and callback. */
SEQWARD2_API int seqward2_scanner_reset(seqward2_scanner *scanner);

/** Frees the scanner (NULL is allowed). */
SEQWARD2_API void seqward2_scanner_free(seqward2_scanner *scanner);

/** Where a safe copy writes: length bytes of the copy; returns 0, or nonzero when they could not be written. */
typedef int (*seqward2_write_fn)(void *context, const char *data, size_t length);

/** What a safe copy counts. */
typedef struct seqward2_copy_counts {
    uint64_t kept;     /* sequences written again in their canonical form (colours, moves, erases) */
    uint64_t removed;  /* stretches of sequences dropped */
    uint64_t replaced; /* bytes that are no part of a well-formed character, each written as U+FFFD; bidi controls written as "<U+202E>" */
    uint64_t bytes;    /* bytes read */
} seqward2_copy_counts;

typedef struct seqward2_copier seqward2_copier;

/** Makes a safe copier (the command's /S) writing the copy through write(context, ...); *copier is the new object, or NULL on an error. */
SEQWARD2_API int seqward2_copier_new(seqward2_write_fn write, void *context, seqward2_copier **copier);

/** Makes a copier of the plain text (the command's /T): as seqward2_copier_new, but no sequence is kept (colours neither; counted as removed) and BS goes; fed, finished, reset and freed as the safe copier is. */
SEQWARD2_API int seqward2_text_copier_new(seqward2_write_fn write, void *context, seqward2_copier **copier);

/** Copies the next length bytes (a piece of any size, 0 included); SEQWARD2_ERROR_WRITE when write failed (the copier is ended). */
SEQWARD2_API int seqward2_copier_feed(seqward2_copier *copier, const void *data, size_t length);

/** Ends the input: writes what is left of the copy and fills *counts (counts may be NULL). */
SEQWARD2_API int seqward2_copier_finish(seqward2_copier *copier, seqward2_copy_counts *counts);

/** Readies the copier for a new input, with the same callback. */
SEQWARD2_API int seqward2_copier_reset(seqward2_copier *copier);

/** Frees the copier (NULL is allowed). */
SEQWARD2_API void seqward2_copier_free(seqward2_copier *copier);

/** What a drawn copy counts. */
typedef struct seqward2_draw_counts {
    uint64_t rows;  /* rows written */
    int width;      /* the columns the file was drawn at: its SAUCE record's, else 80 */
    uint64_t bytes; /* bytes read */
} seqward2_draw_counts;

typedef struct seqward2_drawer seqward2_drawer;

/** Makes a drawer (the command's /V on a file) writing the rows through write(context, ...): the same bytes as the
 * command whatever the pieces for a file of at most 144 KiB (nothing is written before that much is fed, then the
 * last 16 KiB are held back); a longer one is drawn at 80 columns in the characters its start tells, whatever its
 * SAUCE record says (the record is still not drawn); *drawer is the new object, or NULL on an error. */
SEQWARD2_API int seqward2_drawer_new(seqward2_write_fn write, void *context, seqward2_drawer **drawer);

/** Draws the next length bytes (a piece of any size, 0 included); SEQWARD2_ERROR_WRITE when write failed (the drawer
 * is ended). */
SEQWARD2_API int seqward2_drawer_feed(seqward2_drawer *drawer, const void *data, size_t length);

/** Ends the input: writes the rows left and fills *counts (counts may be NULL). */
SEQWARD2_API int seqward2_drawer_finish(seqward2_drawer *drawer, seqward2_draw_counts *counts);

/** Readies the drawer for a new input, with the same callback. */
SEQWARD2_API int seqward2_drawer_reset(seqward2_drawer *drawer);

/** Frees the drawer (NULL is allowed). */
SEQWARD2_API void seqward2_drawer_free(seqward2_drawer *drawer);

/** The most bytes the safe rendering of length bytes can take. */
SEQWARD2_API size_t seqward2_render_safe_bound(size_t length);

/** Writes the safe rendering of length bytes (as the report shows a name) into out, of size bytes, with a NUL after it; *written (may be NULL) gets its length, or the room it needs with SEQWARD2_ERROR_ROOM. */
SEQWARD2_API int seqward2_render_safe(const void *data, size_t length, char *out, size_t size, size_t *written);

#ifdef __cplusplus
}
#endif

#endif
