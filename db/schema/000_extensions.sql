-- Oracle compatibility functions (dual, dbms_pipe, dbms_alert, ...) and XSLT.
CREATE EXTENSION IF NOT EXISTS orafce;
-- orafce opens every package it brings to PUBLIC. Those that act beyond the
-- caller's own session and that the program does not use are closed here:
-- the alerts (dbms_alert), whose one event table and message memory serve
-- every database of the server (the job pipes' memory too), so that any
-- session could read others' alerts, send false ones, fill the table or the
-- memory for everybody, and whose signal runs as the superuser on a table
-- the caller may make first among his own temporary ones; and the server's
-- files (utl_file). The program's change alerts travel as NOTIFY, and the job
-- pipes (dbms_pipe) are the job package's alone (db/310). What stays open
-- works inside the caller's session only: the Oracle functions (schema
-- oracle), dbms_output, dbms_random, dbms_sql (statements with the caller's
-- rights), dbms_assert, dbms_utility, plunit and the plv* text and date
-- helpers.
REVOKE ALL ON SCHEMA dbms_alert, utl_file FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA dbms_alert, utl_file FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA utl_file FROM PUBLIC;
CREATE EXTENSION IF NOT EXISTS xml2;
