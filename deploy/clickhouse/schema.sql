-- The game's analytics lines, both streams, one row per line, on one ClickHouse server.
-- The game posts them to the collector (deploy/nginx), which inserts the body, the lines as they
-- are on disk, into the Buffer below:
--   INSERT INTO plenor.events_buffer FORMAT JSONEachRow, with input_format_skip_unknown_fields=1
-- A line sent again (a retry, a kill before the answer) has the same (install, session, stream,
-- seq): ReplacingMergeTree keeps one of them, at merges and in every query with FINAL. Every
-- start of the game has a session of its own, so a numbering that starts over (the state folder
-- lost, a data folder copied) never replaces a line already stored.
-- Works with ClickHouse 18.16 (Debian 12) and later. A cluster: cluster/schema.sql.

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
ORDER BY (install, session, stream, seq);

-- Players' inserts are small (two or three lines) and many: each one written straight into the
-- table would be a part of its own, more than merges can keep up with ("Too many parts"). The
-- Buffer keeps them in memory, in 16 layers that take inserts side by side, and writes each layer
-- into plenor.events as one block after 10 s (or at 1,000,000 rows or 100 MB, or after 1 s once
-- 10,000 rows and 10 MB have gathered), so a row is in plenor.events within about 10 s.
-- Queries read plenor.events FINAL. A server stopped (SIGTERM, systemctl stop) writes the Buffer
-- out first; one that crashes loses what its Buffer held, at most the last 10 s of inserts.
-- After a column is added to plenor.events, drop the Buffer (which writes it out) and make it
-- again.
CREATE TABLE IF NOT EXISTS plenor.events_buffer AS plenor.events
ENGINE = Buffer(plenor, events, 16, 1, 10, 10000, 1000000, 10000000, 100000000);
