-- orafce's alerts and its access to the server's files were open to every
-- role. The alerts' event table and message memory serve the whole server
-- (the job pipes' memory too): a reader could register for and read other
-- sessions' alerts, signal false ones, fill the table or the memory so that
-- others' alerts and job progress were lost, and dbms_alert.signal, which
-- runs as the superuser, inserts into a table named ora_alerts that the
-- caller may make first in his own temporary schema, with a trigger of his
-- own that then ran as the superuser. The program uses neither: its change
-- alerts travel as NOTIFY. Both are closed to PUBLIC; what stays open works
-- inside the caller's own session.

REVOKE ALL ON SCHEMA dbms_alert, utl_file FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA dbms_alert, utl_file FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA utl_file FROM PUBLIC;
