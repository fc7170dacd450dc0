-- The main object viewer (TKAVMorlend): the scanned catalogue cards of the
-- museum numbers, and the viewer's registry rows.

SET search_path TO kav_museum, public;

-- A museum number's catalogue cards: scanned pages stored as media files, in
-- page order.
CREATE TABLE morlendkort (
  museumsnr   varchar(50) NOT NULL,
  rekkefolge  integer     NOT NULL,
  mediafil_id bigint      NOT NULL REFERENCES kav_felles.media_fil ON DELETE CASCADE,
  PRIMARY KEY (museumsnr, rekkefolge)
);
COMMENT ON TABLE morlendkort IS
  'Scanned catalogue cards of a museum number: media files in page order.';
-- The cards are registered by the scanning, not by the viewer's users.
REVOKE ALL ON morlendkort FROM PUBLIC, kav_skriv;
GRANT SELECT ON morlendkort TO kav_les;

-- The media files of the number's cards joined by '#', in page order; empty
-- when it has none. Reads with the caller's rights.
CREATE FUNCTION kav_museum_package.finnmorlendkortmediafiler(i_musnr text)
RETURNS text
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce(string_agg(k.mediafil_id::text, '#' ORDER BY k.rekkefolge), '')
  FROM morlendkort k
  WHERE k.museumsnr = i_musnr
$$;
ALTER FUNCTION kav_museum_package.finnmorlendkortmediafiler(text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.finnmorlendkortmediafiler(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum_package.finnmorlendkortmediafiler(text) TO kav_les;

-- Demo cards: one page for each of the first three numbers of the
-- collection, the first with a back page too. Each page is a small picture
-- held as the image's own content.
DO $$
DECLARE
  n record;
  f bigint;
  o bigint;
  side integer;
  bilde bytea := decode('89504e470d0a1a0a0000000d49484452000000100000000c0802000000e485aad6000000224944415478da633861a301471f4ed8c0112e718641a8811845c8e28351c33088070087f42c10254568980000000049454e44ae426082', 'hex');
BEGIN
  FOR n IN SELECT DISTINCT museumsnr FROM kav_museum.appelations ORDER BY museumsnr LIMIT 3 LOOP
    FOR side IN 1 .. CASE WHEN n.museumsnr = (SELECT min(museumsnr) FROM kav_museum.appelations)
                          THEN 2 ELSE 1 END LOOP
      o := lo_from_bytea(0, bilde);
      INSERT INTO kav_felles.media_fil (bilde, filnavn, opprettet_av, opprettet_xid)
        VALUES (ROW(ROW(o, NULL, NULL, NULL, localtimestamp, 1)::ordsys.ordsource,
                    12, 16, length(bilde), 'PNG', NULL, NULL, 'image/png')::ordsys.ordimage,
                'kort_' || n.museumsnr || '_' || side || '.png', 'kav_admin', pg_current_xact_id())
        RETURNING mediafil_id INTO f;
      INSERT INTO kav_museum.morlendkort (museumsnr, rekkefolge, mediafil_id) VALUES (n.museumsnr, side, f);
    END LOOP;
  END LOOP;
END
$$;

-- The viewer shows the storage-revision view (the table whose operations it
-- binds) before the generic viewer does. Its package is recorded under the
-- module's file name first, as the generic viewer's is. The objects' own
-- table keeps the generic viewer: the photo frames link groups under the
-- viewer's table id, and a second table would split an object's photos.
SET search_path TO kav_metadata, public;

INSERT INTO app__pakke (pakke_namn, reg_prosedyre, katalog)
VALUES ('KAVMorlend.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKAVMorlend', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TKAVMorlend', 'KAVMORLEND.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES ('TKAVMorlend', 101);

RESET search_path;
