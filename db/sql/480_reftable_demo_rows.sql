-- Codes kept per object type for exchange with other collections: at most one
-- code per type, so object types that both carry a code cannot be merged into
-- one (the reference-table editor's merge is refused by this table's unique
-- key), while a type without a code can take over the code of another.
SET search_path TO kav_museum, public;

CREATE TABLE objecttype_kode (
  kodeid       bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  objecttypeid bigint NOT NULL UNIQUE REFERENCES objecttyper,
  kode         varchar(20) NOT NULL
);
COMMENT ON TABLE objecttype_kode IS 'Exchange codes of object types (at most one per type).';

INSERT INTO objecttype_kode (objecttypeid, kode)
SELECT objecttypeid, CASE objecttype WHEN 'depositumgjenstand' THEN 'DEP' ELSE 'LAN' END
FROM objecttyper
WHERE objecttype IN ('depositumgjenstand', 'innlånt gjenstand');
