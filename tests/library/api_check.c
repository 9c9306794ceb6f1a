/* A C program built against the installed library through pkg-config, run
 * by tests/e2e/test_library.py.
 *
 * Every piece is fed from a buffer of its own, overwritten and freed once the
 * call has returned, as a logger frees or reuses its buffer.
 *
 *   api_check FILE PIECE [terminals] [harmful]
 *       scans FILE fed in pieces of PIECE bytes (0: pieces of growing sizes)
 *       and writes, for each finding, its values as a JSON object of this
 *       program's own (bytes in hex) and then the object the library wrote;
 *       at the end a line "end BYTES SEQUENCES HARMFUL TSEQ THARM STATUS".
 *   api_check copy FILE PIECE
 *       writes the safe copy of FILE fed in pieces of PIECE bytes (0: growing
 *       sizes) to standard output, and "copy KEPT REMOVED REPLACED BYTES" to
 *       standard error.
 *   api_check draw FILE PIECE
 *       writes the drawn copy of FILE fed in pieces of PIECE bytes (0: growing
 *       sizes) to standard output, and "draw ROWS WIDTH BYTES" to standard
 *       error.
 *   api_check errors
 *       checks the error codes, the safe rendering, a finding that ends with
 *       the input after its piece was freed, the findings without their JSON
 *       object (SEQWARD2_NO_JSON), and callbacks that call their own object;
 *       status 0 when all hold.
 */
#include <seqward2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_name(const char *text) {
    if (text == NULL) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    for (; *text != '\0'; ++text) {
        if (*text == '"' || *text == '\\') putchar('\\');
        putchar(*text);
    }
    putchar('"');
}

static void put_hex(const seqward2_bytes *b) {
    size_t i;
    if (b->bytes == NULL) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    for (i = 0; i < b->length; ++i) printf("%02x", (unsigned char)b->bytes[i]);
    printf("\",\"total\":%llu", (unsigned long long)b->total);
}

static unsigned long found_count;

/* A copy of length bytes in a buffer of its own (NULL when none could be had). */
static unsigned char *own_copy(const void *data, size_t length) {
    unsigned char *piece = (unsigned char *)malloc(length != 0 ? length : 1);
    if (piece != NULL && length != 0) memcpy(piece, data, length);
    return piece;
}

/* The buffer's bytes are overwritten and it is freed: the library may not read it again. */
static void drop(unsigned char *piece, size_t length) {
    memset(piece, 0xA5, length);
    free(piece);
}

static int scan_piece(seqward2_scanner *s, const void *data, size_t length) {
    unsigned char *piece = own_copy(data, length);
    int result;
    if (piece == NULL) return SEQWARD2_ERROR_MEMORY;
    result = seqward2_scanner_feed(s, piece, length);
    drop(piece, length);
    return result;
}

static int copy_piece(seqward2_copier *c, const void *data, size_t length) {
    unsigned char *piece = own_copy(data, length);
    int result;
    if (piece == NULL) return SEQWARD2_ERROR_MEMORY;
    result = seqward2_copier_feed(c, piece, length);
    drop(piece, length);
    return result;
}

static void found(void *context, const seqward2_finding *f) {
    size_t i;
    ++*(unsigned long *)context;
    printf("{\"reading\":\"%s\",\"reading_code\":%d,\"severity\":\"%s\",\"severity_code\":%d,", f->reading_name,
           f->reading, f->severity_name, f->severity);
    printf("\"offset\":%llu,\"length\":%llu,\"line\":%llu,\"column\":%llu,", (unsigned long long)f->offset,
           (unsigned long long)f->length, (unsigned long long)f->line, (unsigned long long)f->column);
    fputs("\"mnemonic\":", stdout);
    put_name(f->mnemonic);
    fputs(",\"name\":", stdout);
    put_name(f->name);
    fputs(",\"form\":", stdout);
    put_name(f->form);
    fputs(",\"parameters\":", stdout);
    if (f->parameters == NULL) {
        fputs("null", stdout);
    } else {
        putchar('[');
        for (i = 0; i < f->parameter_count; ++i) {
            if (i != 0) putchar(',');
            if (f->parameters[i] == SEQWARD2_PARAMETER_DEFAULT) {
                fputs("null", stdout);
            } else {
                printf("%lld", (long long)f->parameters[i]);
            }
        }
        putchar(']');
    }
    printf(",\"parameters_cut\":%s,\"reassignment\":%s,\"undecodable\":%s", f->parameters_cut ? "true" : "false",
           f->reassignment ? "true" : "false", f->undecodable ? "true" : "false");
    fputs(",\"key_name\":", stdout);
    put_name(f->key_name);
    fputs(",\"key_codes\":[", stdout);
    for (i = 0; i < f->key_code_count; ++i) printf(i == 0 ? "%d" : ",%d", f->key_codes[i]);
    fputs("],\"sequence\":{\"hex\":", stdout);
    put_hex(&f->sequence);
    fputs("},\"types\":{\"hex\":", stdout);
    put_hex(&f->types);
    fputs("},\"text\":{\"hex\":", stdout);
    put_hex(&f->text);
    fputs("},\"selection\":{\"hex\":", stdout);
    put_hex(&f->selection);
    fputs("},\"label\":", stdout);
    put_name(f->label);
    fputs(",\"ended\":", stdout);
    put_name(f->ended);
    fputs("}\n", stdout);
    fwrite(f->json, 1, f->json_length, stdout);
}

static int failures;

static void expect(int holds, const char *what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

static void ignore(void *context, const seqward2_finding *f) {
    (void)context;
    (void)f;
}

static int write_out(void *context, const char *data, size_t length) {
    (void)context;
    return fwrite(data, 1, length, stdout) == length ? 0 : 1;
}

static int refuse(void *context, const char *data, size_t length) {
    (void)data;
    *(size_t *)context += length;
    return 1;
}

static void copier_errors(void) {
    seqward2_copier *c = (seqward2_copier *)&failures;
    seqward2_copy_counts counts;
    size_t refused = 0;
    static const char text[] = "red \033[31mtext\033[0m \033]0;title\007 \033[0;68;\"dir\";13p\n";

    expect(seqward2_copier_new(write_out, NULL, NULL) == SEQWARD2_ERROR_ARGUMENT, "copier: new without a place");
    expect(seqward2_copier_new(NULL, NULL, &c) == SEQWARD2_ERROR_ARGUMENT && c == NULL, "copier: new without a callback");
    expect(seqward2_text_copier_new(write_out, NULL, NULL) == SEQWARD2_ERROR_ARGUMENT, "text copier: new without a place");
    c = (seqward2_copier *)&failures;
    expect(seqward2_text_copier_new(NULL, NULL, &c) == SEQWARD2_ERROR_ARGUMENT && c == NULL,
           "text copier: new without a callback");
    expect(seqward2_copier_feed(NULL, text, 1) == SEQWARD2_ERROR_ARGUMENT, "copier: feed without a copier");
    expect(seqward2_copier_finish(NULL, &counts) == SEQWARD2_ERROR_ARGUMENT, "copier: finish without a copier");
    expect(seqward2_copier_reset(NULL) == SEQWARD2_ERROR_ARGUMENT, "copier: reset without a copier");
    seqward2_copier_free(NULL);

    /* A write that fails is an error code, and the copier is ended. */
    expect(seqward2_copier_new(refuse, &refused, &c) == SEQWARD2_OK, "copier: new");
    expect(seqward2_copier_feed(c, NULL, 2) == SEQWARD2_ERROR_ARGUMENT, "copier: feed of no bytes but a length");
    expect(copy_piece(c, text, sizeof text - 1) == SEQWARD2_OK, "copier: feed");
    expect(seqward2_copier_finish(c, &counts) == SEQWARD2_ERROR_WRITE && refused != 0, "copier: a failed write");
    expect(seqward2_copier_feed(c, text, 1) == SEQWARD2_ERROR_STATE, "copier: feed after the end");
    expect(seqward2_copier_reset(c) == SEQWARD2_OK, "copier: reset");
    expect(seqward2_copier_finish(c, &counts) == SEQWARD2_OK && counts.bytes == 0, "copier: an empty input");
    seqward2_copier_free(c);
}

/* The last finding's first bytes, line and column, copied out of the call. */
struct last_finding {
    unsigned long count;
    char sequence[16];
    size_t length;
    unsigned long long line, column;
};

static void keep_last(void *context, const seqward2_finding *f) {
    struct last_finding *last = (struct last_finding *)context;
    ++last->count;
    last->length = f->sequence.length < sizeof last->sequence ? f->sequence.length : sizeof last->sequence;
    memcpy(last->sequence, f->sequence.bytes, last->length);
    last->line = f->line;
    last->column = f->column;
}

/* A sequence open at the end of a piece that was freed after the call is handed over by finish with the
 * input's bytes and place. */
static void freed_pieces(void) {
    seqward2_scanner *s;
    struct last_finding last;
    static const char open[] = "ok\n \033[1";
    static const char title[] = "ok\n \033]0;title";
    size_t at;
    memset(&last, 0, sizeof last);
    expect(seqward2_scanner_new(0, keep_last, &last, &s) == SEQWARD2_OK, "freed: new");
    expect(scan_piece(s, open, sizeof open - 1) == SEQWARD2_OK, "freed: feed");
    expect(seqward2_scanner_finish(s, NULL) == SEQWARD2_OK, "freed: finish");
    expect(last.count == 1 && last.length == 3 && memcmp(last.sequence, "\033[1", 3) == 0 && last.line == 2 &&
               last.column == 2,
           "freed: ESC [ 1 fed in a freed buffer, then finished");
    seqward2_scanner_free(s);
    memset(&last, 0, sizeof last);
    expect(seqward2_scanner_new(SEQWARD2_TERMINALS, keep_last, &last, &s) == SEQWARD2_OK, "freed: new");
    for (at = 0; at < sizeof title - 1; at += 2) {
        expect(scan_piece(s, title + at, sizeof title - 1 - at < 2 ? 1 : 2) == SEQWARD2_OK, "freed: feed");
    }
    expect(seqward2_scanner_finish(s, NULL) == SEQWARD2_OK, "freed: finish");
    expect(last.count == 1 && last.length == 9 && memcmp(last.sequence, "\033]0;title", 9) == 0 && last.line == 2 &&
               last.column == 2,
           "freed: a title left open, fed two bytes a time in freed buffers");
    seqward2_scanner_free(s);
}

/* A hash of every value of a finding but its JSON object, the objects' presence and the kinds, kept for each
 * finding. */
struct values_kept {
    unsigned long count;
    unsigned long long hash[32];
    int kind[32];
    int with_json, without_json;
};

static unsigned long long hash_bytes(unsigned long long h, const void *data, size_t length) {
    const unsigned char *p = (const unsigned char *)data;
    size_t i;
    for (i = 0; i < length; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static unsigned long long hash_number(unsigned long long h, unsigned long long n) { return hash_bytes(h, &n, sizeof n); }

static unsigned long long hash_text(unsigned long long h, const char *text) {
    return text == NULL ? hash_number(h, 1) : hash_bytes(hash_number(h, 2), text, strlen(text) + 1);
}

static unsigned long long hash_of(unsigned long long h, const seqward2_bytes *b) {
    if (b->bytes == NULL) return hash_number(h, 3);
    return hash_number(hash_bytes(hash_number(h, b->length), b->bytes, b->length), b->total);
}

static void keep_values(void *context, const seqward2_finding *f) {
    struct values_kept *v = (struct values_kept *)context;
    unsigned long long h = 14695981039346656037ull;
    size_t i;
    if (f->json != NULL && f->json_length != 0 && f->json[f->json_length - 1] == '\n') ++v->with_json;
    if (f->json == NULL && f->json_length == 0) ++v->without_json;
    h = hash_number(h, (unsigned long long)f->reading);
    h = hash_number(h, (unsigned long long)f->severity);
    h = hash_number(hash_number(hash_number(hash_number(h, f->offset), f->length), f->line), f->column);
    h = hash_text(hash_text(hash_text(h, f->reading_name), f->severity_name), f->mnemonic);
    h = hash_text(hash_text(h, f->name), f->form);
    for (i = 0; i < f->parameter_count; ++i) h = hash_number(h, (unsigned long long)f->parameters[i]);
    h = hash_number(hash_number(h, f->parameter_count), (unsigned long long)f->parameters_cut);
    h = hash_of(h, &f->sequence);
    h = hash_number(hash_number(h, (unsigned long long)f->reassignment), (unsigned long long)f->undecodable);
    h = hash_text(h, f->key_name);
    for (i = 0; i < f->key_code_count; ++i) h = hash_number(h, (unsigned long long)f->key_codes[i]);
    h = hash_of(hash_of(hash_of(h, &f->types), &f->text), &f->selection);
    h = hash_text(hash_text(h, f->label), f->ended);
    h = hash_number(h, (unsigned long long)f->kind);
    h = hash_number(hash_bytes(h, f->details, f->details_length), (unsigned long long)f->details_cut);
    h = hash_of(h, &f->cut);
    h = hash_of(hash_text(h, f->typed_back_what), &f->typed_back);
    h = hash_of(hash_of(hash_number(h, (unsigned long long)f->typed_back_cut), &f->request), &f->string_parameters);
    h = hash_text(hash_number(h, f->skipped), f->clears);
    h = hash_number(hash_number(h, (unsigned long long)f->locks), f->key_count);
    for (i = 0; i < f->key_count; ++i) {
        h = hash_number(hash_number(hash_text(h, f->keys[i].name), (unsigned long long)f->keys[i].has_key),
                        (unsigned long long)f->keys[i].key);
        h = hash_number(hash_of(h, &f->keys[i].types), f->keys[i].skipped);
    }
    h = hash_number(hash_number(h, f->keys_total), (unsigned long long)f->stopped);
    if (v->count < 32) {
        v->hash[v->count] = h;
        v->kind[v->count] = f->kind;
    }
    ++v->count;
}

/* SEQWARD2_NO_JSON: no object (json NULL, json_length 0), every other value the same, in freed pieces. */
static void without_json(void) {
    static const char text[] = "a \033[1;31mred\033[0m \033[0;68;\"dir\";13p \033]0;title\007 \033[21t \033]52;c;ZGly\033\\ "
                               "\033P0;1|17/6869;18/6a\033\\ \033[6n \xc2\x9b" "2J \033]0;\xff\007\n";
    struct values_kept with, without;
    seqward2_scanner *s;
    size_t at;
    unsigned long i;
    int kinds = 0;
    memset(&with, 0, sizeof with);
    memset(&without, 0, sizeof without);
    expect(seqward2_scanner_new(SEQWARD2_TERMINALS, keep_values, &with, &s) == SEQWARD2_OK, "json: new");
    expect(scan_piece(s, text, sizeof text - 1) == SEQWARD2_OK && seqward2_scanner_finish(s, NULL) == SEQWARD2_OK,
           "json: scan");
    seqward2_scanner_free(s);
    expect(seqward2_scanner_new(SEQWARD2_TERMINALS | SEQWARD2_NO_JSON, keep_values, &without, &s) == SEQWARD2_OK,
           "no json: new");
    for (at = 0; at < sizeof text - 1; at += 3) {
        expect(scan_piece(s, text + at, sizeof text - 1 - at < 3 ? sizeof text - 1 - at : 3) == SEQWARD2_OK,
               "no json: feed");
    }
    expect(seqward2_scanner_finish(s, NULL) == SEQWARD2_OK, "no json: finish");
    seqward2_scanner_free(s);
    expect(with.count > 10 && with.count <= 32 && with.count == without.count, "no json: as many findings");
    expect(with.with_json == (int)with.count && with.without_json == 0, "json: every finding has its object");
    expect(without.without_json == (int)without.count && without.with_json == 0,
           "no json: no finding has an object");
    for (i = 0; i < with.count && i < 32; ++i) {
        expect(with.hash[i] == without.hash[i] && with.kind[i] == without.kind[i], "no json: the same values");
        kinds |= 1 << with.kind[i];
    }
    expect(kinds == ((1 << SEQWARD2_KIND_PLAIN) | (1 << SEQWARD2_KIND_REQUEST) | (1 << SEQWARD2_KIND_TEXT) |
                     (1 << SEQWARD2_KIND_STRING) | (1 << SEQWARD2_KIND_CLIPBOARD) | (1 << SEQWARD2_KIND_USER_KEYS)),
           "no json: the kinds of the text");
}

/* Callbacks that call their own object: refused with SEQWARD2_ERROR_STATE. */
struct again {
    seqward2_scanner *scanner;
    seqward2_copier *copier;
    int fed, finished, reset;
    unsigned long calls;
};

static void scan_again(void *context, const seqward2_finding *f) {
    struct again *a = (struct again *)context;
    (void)f;
    ++a->calls;
    a->fed = seqward2_scanner_feed(a->scanner, "\033[1m", 4);
    a->finished = seqward2_scanner_finish(a->scanner, NULL);
    a->reset = seqward2_scanner_reset(a->scanner);
}

static int copy_again(void *context, const char *data, size_t length) {
    struct again *a = (struct again *)context;
    (void)data;
    (void)length;
    ++a->calls;
    a->fed = seqward2_copier_feed(a->copier, "more", 4);
    a->finished = seqward2_copier_finish(a->copier, NULL);
    a->reset = seqward2_copier_reset(a->copier);
    return 0;
}

static void reentry(void) {
    struct again a;
    seqward2_counts counts;
    static const char text[] = "a\033[2Jb\033[0;68;\"dir\";13";
    memset(&a, 0, sizeof a);
    expect(seqward2_scanner_new(0, scan_again, &a, &a.scanner) == SEQWARD2_OK, "again: new");
    expect(scan_piece(a.scanner, text, sizeof text - 1) == SEQWARD2_OK, "again: feed");
    expect(seqward2_scanner_finish(a.scanner, &counts) == SEQWARD2_OK, "again: finish");
    expect(a.calls == 2 && a.fed == SEQWARD2_ERROR_STATE && a.finished == SEQWARD2_ERROR_STATE &&
               a.reset == SEQWARD2_ERROR_STATE,
           "again: a callback that feeds, finishes or resets its scanner is refused");
    expect(counts.sequences == 2 && counts.bytes_checked == sizeof text - 1, "again: the scanner reads on");
    seqward2_scanner_free(a.scanner);
    memset(&a, 0, sizeof a);
    expect(seqward2_copier_new(copy_again, &a, &a.copier) == SEQWARD2_OK, "again: new copier");
    expect(copy_piece(a.copier, "plain text\n", 11) == SEQWARD2_OK, "again: copy");
    expect(seqward2_copier_finish(a.copier, NULL) == SEQWARD2_OK, "again: copy finish");
    expect(a.calls != 0 && a.fed == SEQWARD2_ERROR_STATE && a.finished == SEQWARD2_ERROR_STATE &&
               a.reset == SEQWARD2_ERROR_STATE,
           "again: a write callback that feeds, finishes or resets its copier is refused");
    seqward2_copier_free(a.copier);
}

static int count_out(void *context, const char *data, size_t length) {
    (void)data;
    *(size_t *)context += length;
    return 0;
}

static void drawer_errors(void) {
    seqward2_drawer *d = (seqward2_drawer *)&failures;
    seqward2_draw_counts counts;
    size_t refused = 0, written = 0;
    static const char text[] = "\033[31mred\r\n";
    expect(seqward2_drawer_new(write_out, NULL, NULL) == SEQWARD2_ERROR_ARGUMENT, "drawer: new without a place");
    expect(seqward2_drawer_new(NULL, NULL, &d) == SEQWARD2_ERROR_ARGUMENT && d == NULL, "drawer: new without a callback");
    expect(seqward2_drawer_feed(NULL, text, 1) == SEQWARD2_ERROR_ARGUMENT, "drawer: feed without a drawer");
    expect(seqward2_drawer_finish(NULL, &counts) == SEQWARD2_ERROR_ARGUMENT, "drawer: finish without a drawer");
    expect(seqward2_drawer_reset(NULL) == SEQWARD2_ERROR_ARGUMENT, "drawer: reset without a drawer");
    seqward2_drawer_free(NULL);
    /* A write that fails is an error code, and the drawer is ended. */
    expect(seqward2_drawer_new(refuse, &refused, &d) == SEQWARD2_OK, "drawer: new");
    expect(seqward2_drawer_feed(d, NULL, 2) == SEQWARD2_ERROR_ARGUMENT, "drawer: feed of no bytes but a length");
    expect(seqward2_drawer_feed(d, text, sizeof text - 1) == SEQWARD2_OK, "drawer: feed");
    expect(seqward2_drawer_finish(d, &counts) == SEQWARD2_ERROR_WRITE && refused != 0, "drawer: a failed write");
    expect(seqward2_drawer_feed(d, text, 1) == SEQWARD2_ERROR_STATE, "drawer: feed after the end");
    expect(seqward2_drawer_reset(d) == SEQWARD2_OK, "drawer: reset");
    expect(seqward2_drawer_feed(d, text, 1) == SEQWARD2_OK, "drawer: feed after a reset");
    seqward2_drawer_free(d);
    expect(seqward2_drawer_new(count_out, &written, &d) == SEQWARD2_OK, "drawer: new");
    expect(seqward2_drawer_finish(d, &counts) == SEQWARD2_OK && counts.bytes == 0 && counts.rows == 0 &&
               counts.width == 80 && written == 0,
           "drawer: an empty input draws no row");
    seqward2_drawer_free(d);
}

static int errors(void) {
    seqward2_scanner *s = (seqward2_scanner *)&failures;
    seqward2_counts counts;
    char out[64];
    size_t written = 0;
    static const char trap[] = "\033[0;68;\"dir\";13p";

    expect(seqward2_scanner_new(0, ignore, NULL, NULL) == SEQWARD2_ERROR_ARGUMENT, "new without a place for it");
    expect(seqward2_scanner_new(0, NULL, NULL, &s) == SEQWARD2_ERROR_ARGUMENT && s == NULL, "new without a callback");
    expect(seqward2_scanner_new(8u, ignore, NULL, &s) == SEQWARD2_ERROR_ARGUMENT && s == NULL, "unknown option");
    expect(seqward2_scanner_feed(NULL, trap, 1) == SEQWARD2_ERROR_ARGUMENT, "feed without a scanner");
    expect(seqward2_scanner_finish(NULL, &counts) == SEQWARD2_ERROR_ARGUMENT, "finish without a scanner");
    expect(seqward2_scanner_reset(NULL) == SEQWARD2_ERROR_ARGUMENT, "reset without a scanner");
    seqward2_scanner_free(NULL);

    expect(seqward2_scanner_new(SEQWARD2_TERMINALS | SEQWARD2_HARMFUL_ONLY, ignore, NULL, &s) == SEQWARD2_OK, "new");
    expect(seqward2_scanner_feed(s, NULL, 3) == SEQWARD2_ERROR_ARGUMENT, "feed of no bytes but a length");
    expect(seqward2_scanner_feed(s, NULL, 0) == SEQWARD2_OK, "feed of nothing");
    expect(scan_piece(s, trap, sizeof trap - 1) == SEQWARD2_OK, "feed");
    expect(seqward2_scanner_finish(s, &counts) == SEQWARD2_OK, "finish");
    expect(counts.status == 4 && counts.sequences == 1 && counts.harmful == 1 &&
               counts.bytes_checked == sizeof trap - 1,
           "the counts of a key reassignment");
    expect(seqward2_scanner_feed(s, trap, 1) == SEQWARD2_ERROR_STATE, "feed after the end");
    expect(seqward2_scanner_finish(s, &counts) == SEQWARD2_ERROR_STATE, "finish after the end");
    /* Reset: a new input, nothing of the last left. */
    expect(seqward2_scanner_reset(s) == SEQWARD2_OK, "reset");
    expect(scan_piece(s, "clean\n", 6) == SEQWARD2_OK, "feed after reset");
    expect(seqward2_scanner_finish(s, &counts) == SEQWARD2_OK, "finish after reset");
    expect(counts.status == 0 && counts.sequences == 0 && counts.bytes_checked == 6, "the counts of a clean text");
    expect(seqward2_scanner_reset(s) == SEQWARD2_OK && seqward2_scanner_finish(s, NULL) == SEQWARD2_OK,
           "an empty input, no counts asked for");
    seqward2_scanner_free(s);

    /* The safe rendering, and a buffer too small for it. */
    expect(seqward2_render_safe("a\033[2J\xe2\x80\xae\x9b", 9, out, sizeof out, &written) == SEQWARD2_OK,
           "render_safe");
    expect(strcmp(out, "a<ESC>[2J<U+202E><0x9B>") == 0 && written == strlen(out), "the safe rendering");
    expect(seqward2_render_safe("\033\033", 2, out, 10, &written) == SEQWARD2_ERROR_ROOM && written == 11 &&
               out[0] == '\0',
           "render_safe into too small a buffer gives the room it needs");
    expect(seqward2_render_safe("\033\033", 2, out, 11, &written) == SEQWARD2_OK && written == 10,
           "render_safe into a buffer of just that room");
    expect(seqward2_render_safe(NULL, 1, out, sizeof out, &written) == SEQWARD2_ERROR_ARGUMENT, "render no bytes");
    expect(seqward2_render_safe_bound(3) >= 34, "the bound of a rendering");
    copier_errors();
    freed_pieces();
    without_json();
    reentry();
    drawer_errors();
    if (failures == 0) puts("errors: all hold");
    return failures == 0 ? 0 : 1;
}

static unsigned char data[1 << 20];

/* The copy (the plain text with text) of a file, fed in pieces, each from a buffer of its own freed after the call. */
static int copy(const char *path, size_t piece, int text) {
    FILE *file = fopen(path, "rb");
    size_t length, at, grow = 1;
    seqward2_copier *c;
    seqward2_copy_counts counts;
    if (file == NULL) return 2;
    length = fread(data, 1, sizeof data, file);
    fclose(file);
    if ((text ? seqward2_text_copier_new : seqward2_copier_new)(write_out, NULL, &c) != SEQWARD2_OK) return 2;
    for (at = 0; at < length;) {
        size_t take = piece != 0 ? piece : grow++;
        if (take > length - at) take = length - at;
        if (copy_piece(c, data + at, take) != SEQWARD2_OK) return 2;
        at += take;
    }
    if (seqward2_copier_finish(c, &counts) != SEQWARD2_OK) return 2;
    seqward2_copier_free(c);
    fprintf(stderr, "copy %llu %llu %llu %llu\n", (unsigned long long)counts.kept, (unsigned long long)counts.removed,
            (unsigned long long)counts.replaced, (unsigned long long)counts.bytes);
    return 0;
}

static int draw(const char *path, size_t piece) {
    FILE *file = fopen(path, "rb");
    size_t length, at, grow = 1;
    seqward2_drawer *d;
    seqward2_draw_counts counts;
    if (file == NULL) return 2;
    length = fread(data, 1, sizeof data, file);
    fclose(file);
    if (seqward2_drawer_new(write_out, NULL, &d) != SEQWARD2_OK) return 2;
    for (at = 0; at < length;) {
        size_t take = piece != 0 ? piece : grow++;
        if (take > length - at) take = length - at;
        /* Each piece in memory of its own, freed when the call returns: the drawer keeps a copy or nothing. */
        char *piece_bytes = (char *)malloc(take);
        if (piece_bytes == NULL) return 2;
        memcpy(piece_bytes, data + at, take);
        if (seqward2_drawer_feed(d, piece_bytes, take) != SEQWARD2_OK) return 2;
        free(piece_bytes);
        at += take;
    }
    if (seqward2_drawer_finish(d, &counts) != SEQWARD2_OK) return 2;
    seqward2_drawer_free(d);
    fprintf(stderr, "draw %llu %d %llu\n", (unsigned long long)counts.rows, counts.width,
            (unsigned long long)counts.bytes);
    return 0;
}

int main(int argc, char **argv) {
    FILE *file;
    size_t length, at, piece, grow = 1;
    unsigned options = 0;
    int i;
    seqward2_scanner *s;
    seqward2_counts counts;

    if (argc == 2 && strcmp(argv[1], "errors") == 0) return errors();
    if (argc == 4 && strcmp(argv[1], "copy") == 0) return copy(argv[2], (size_t)strtoul(argv[3], NULL, 10), 0);
    if (argc == 4 && strcmp(argv[1], "text") == 0) return copy(argv[2], (size_t)strtoul(argv[3], NULL, 10), 1);
    if (argc == 4 && strcmp(argv[1], "draw") == 0) return draw(argv[2], (size_t)strtoul(argv[3], NULL, 10));
    if (argc < 3) return 2;
    for (i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "terminals") == 0) options |= SEQWARD2_TERMINALS;
        if (strcmp(argv[i], "harmful") == 0) options |= SEQWARD2_HARMFUL_ONLY;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) return 2;
    length = fread(data, 1, sizeof data, file);
    fclose(file);
    piece = (size_t)strtoul(argv[2], NULL, 10);
    if (seqward2_scanner_new(options, found, &found_count, &s) != SEQWARD2_OK) return 2;
    for (at = 0; at < length;) {
        size_t take = piece != 0 ? piece : grow++;
        if (take > length - at) take = length - at;
        if (scan_piece(s, data + at, take) != SEQWARD2_OK) return 2;
        at += take;
    }
    if (seqward2_scanner_finish(s, &counts) != SEQWARD2_OK) return 2;
    seqward2_scanner_free(s);
    printf("end %llu %llu %llu %llu %llu %d %lu\n", (unsigned long long)counts.bytes_checked,
           (unsigned long long)counts.sequences, (unsigned long long)counts.harmful,
           (unsigned long long)counts.terminal_sequences, (unsigned long long)counts.terminal_harmful, counts.status,
           found_count);
    return 0;
}
