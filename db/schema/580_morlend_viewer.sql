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
