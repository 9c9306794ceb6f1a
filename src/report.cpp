#include "report.h"

#include <cstring>

void textReportStart(TextReport& report, const Options& options, bool keepReports) {
    report.options = options;
    report.keepReports = keepReports;
    report.lookups = 0;
    report.replays = 0;
    report.resting = 0;
    report.lastReassignment.found = false;
    cacheClear(report.cache);
}

void keepClassicReassignment(TextReport& report, const ClassicSequence& sequence) {
    ClassicReassignment& kept = report.lastReassignment;
    kept.found = true;
    kept.endOffset = sequence.endOffset;
    kept.length = sequence.length;
    kept.keptLength = sequence.keptLength;
    std::memcpy(kept.text, sequence.bytes, sequence.keptLength);
}

void reportAndKeep(TextReport& report, const ClassicSequence& sequence, const CacheProbe* probe, const CacheKey* key,
                   ReportSink& sink) {
    char* const start = sinkReserve(sink, kSequenceReportMax);
    char* const end = classicLines(report.work, sequence, start);
    sinkCommit(sink, end);
    if (probe != nullptr) cacheStore(*probe, *key, start, static_cast<size_t>(end - start));
}
