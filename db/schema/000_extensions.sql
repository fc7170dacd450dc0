-- Oracle compatibility functions (dual, dbms_pipe, dbms_alert, ...) and XSLT.
CREATE EXTENSION IF NOT EXISTS orafce;
CREATE EXTENSION IF NOT EXISTS xml2;
