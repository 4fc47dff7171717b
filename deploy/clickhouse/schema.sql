-- The game's analytics lines, both streams, one row per line. The game inserts them itself
-- through ClickHouse's HTTP interface, the body being the lines as they are on disk:
--   analytics.url = http://HOST:8123/?query=INSERT%20INTO%20plenor.events%20FORMAT%20JSONEachRow
-- A line sent again (a retry, a kill before the answer) has the same (install, stream, seq):
-- ReplacingMergeTree keeps one of them, at merges and in every query with FINAL.
-- Works with ClickHouse 18.16 (Debian 12) and later.

CREATE DATABASE IF NOT EXISTS plenor;

CREATE TABLE IF NOT EXISTS plenor.events
(
    install  String,            -- one random id per installation
    session  String,            -- one random id per start of the game
    stream   String,            -- 'analytics' or 'app-events'
    seq      UInt64,            -- per installation and stream, one more per line
    ts       UInt64,            -- UTC milliseconds
    name     String,            -- the event
    params   String,            -- its parameters as JSON text: visitParamExtractInt(params, 'Score')
    value    Nullable(Float64), -- an app event's value to sum; NULL for analytics
    app      String,            -- the game's version
    platform String             -- 'desktop', 'web' or 'headless'
)
ENGINE = ReplacingMergeTree()
-- A line sent twice has the same ts, so both copies land in one partition and collapse.
PARTITION BY toYYYYMM(toDateTime(intDiv(ts, 1000)))
ORDER BY (install, stream, seq);
