-- The game's analytics lines on a cluster of two shards of two replicas (config.d/), applied on
-- every node. The collector inserts into plenor.events_buffer; queries read plenor.events FINAL
-- through any node, as on a single server (../schema.sql).
--
-- plenor.events_local: this node's replica of its shard's lines. ReplacingMergeTree keeps one row
--   per (install, session, stream, seq), at merges and under FINAL.
-- plenor.events: the Distributed table over every shard's events_local, sharded by
--   cityHash64(install), so that all lines of an installation, and every copy of one line, meet
--   on one shard, where FINAL folds them. Blocks written to it wait in this node's folder until
--   a replica of their shard has taken them.
-- plenor.events_buffer: the many small inserts gathered in memory (see ../schema.sql), written
--   into plenor.events as one block per layer every 10 s.

CREATE DATABASE IF NOT EXISTS plenor;

CREATE TABLE IF NOT EXISTS plenor.events_local
(
    install  String,
    session  String,
    stream   String,
    seq      UInt64,
    ts       UInt64,
    name     String,
    params   String,
    value    Nullable(Float64),
    app      String,
    platform String
)
ENGINE = ReplicatedReplacingMergeTree('/clickhouse/tables/{shard}/plenor/events', '{replica}')
PARTITION BY toYYYYMM(toDateTime(intDiv(ts, 1000)))
ORDER BY (install, session, stream, seq);

CREATE TABLE IF NOT EXISTS plenor.events AS plenor.events_local
ENGINE = Distributed(plenor, plenor, events_local, cityHash64(install));

CREATE TABLE IF NOT EXISTS plenor.events_buffer AS plenor.events
ENGINE = Buffer(plenor, events, 16, 1, 10, 10000, 1000000, 10000000, 100000000);
