-- A closed revision stays closed. The package's owner could open any
-- revision again, and its routine (avslutthendelseornot) is every editor's,
-- so a revision closed long ago was opened, changed and closed again. Now
-- only a close of the same transaction is undone (the viewer's undo of an
-- unsaved close), whoever calls; and a revision already closed that is
-- ended again (a list ended in bulk) is left as it is, with no error.

SET search_path TO kav_museum, public;

-- Which transaction closed an event, while it runs: the package's owner
-- undoes a close of the caller's own transaction (avslutthendelseornot, as
-- the viewer undoes an unsaved close) and nothing else. A row lives until
-- its transaction commits (hendelse_avslutning_slutt), so the table is
-- empty between transactions; one a superuser's replica mode kept stands
-- for a transaction that has ended, and opens nothing.
CREATE TABLE hendelse_avslutning (
  hid bigint PRIMARY KEY,
  xid xid8 NOT NULL
);
ALTER TABLE hendelse_avslutning OWNER TO kav_museum_eigar;
REVOKE ALL ON hendelse_avslutning FROM PUBLIC;
COMMENT ON TABLE hendelse_avslutning IS
  'The events closed by transactions still running, so that only a close of one''s own transaction is undone; empty between transactions.';

REVOKE ALL ON FUNCTION hendelse_avslutning_merk() FROM PUBLIC;

REVOKE ALL ON FUNCTION hendelse_avsluttet_laas() FROM PUBLIC;

