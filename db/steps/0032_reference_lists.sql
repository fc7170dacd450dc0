-- The reference tables the packages read grow, and their rows that relations
-- name can be merged. No client user could add to the lookup lists of the
-- classification tab (object terms and types, condition texts, treatments,
-- OCM codes, material triples) or to the kinds of events, relations,
-- attributes, places and actors: now the administrators insert and correct
-- the texts column by column, while the names the packages go by stay as
-- made. Merging ethnic groups or material triples in the reference-table
-- editor was refused for everybody (no foreign key names them; relations
-- do): merge_entities now hands such rows to a definer routine that moves
-- their relations to the kept row and deletes the others, and a closed
-- revision's material may be replaced in place by the row it was merged
-- into.
SET search_path TO kav_museum, public;

-- The administrators (kav_metadata_admin) add object terms and types,
-- condition texts, treatments, OCM codes and material triples (typer,
-- materialer) and new kinds, and correct the texts shown for them, in the
-- reference-table editor. What the packages and the foreign keys go by stays
-- as it was made: the names (hendelsetype, typerelasjon, attributtnavn,
-- stedstype, actortype), the list a value belongs to (avtype), a kind of
-- place's level and storage flag, and whether an attribute kind takes several
-- values. They delete nothing here: a row once used is named by objects'
-- history. Column rights, as everywhere (730): no table lock.
GRANT INSERT ON typer, materialer, attributttyper, hendelsetyper, relasjonstyper, stedstyper,
  actortyper TO kav_metadata_admin;
GRANT UPDATE (typeverdi, skjule) ON typer TO kav_metadata_admin;
GRANT UPDATE (materiale, materialtype, materialelement, skjule) ON materialer TO kav_metadata_admin;
GRANT UPDATE (display_navn, sorteringsnr, beskrivelse) ON attributttyper TO kav_metadata_admin;
GRANT UPDATE (display_navn, beskrivelse) ON hendelsetyper TO kav_metadata_admin;
GRANT UPDATE (fra_beskrivelse, til_beskrivelse, beskrivelse) ON relasjonstyper TO kav_metadata_admin;
GRANT UPDATE (display_navn) ON stedstyper TO kav_metadata_admin;
GRANT UPDATE (beskrivelse) ON actortyper TO kav_metadata_admin;
GRANT USAGE ON SEQUENCE kav_id_seq TO kav_metadata_admin;

REVOKE ALL ON FUNCTION materiale_trippel_verdi() FROM PUBLIC;

-- Merging rows that relations name. Ethnic groups, material triples and the
-- typed values are named by relasjon (fra_id or til_id), with no foreign key
-- to move, so metoder.merge_entities hands them to slaa_sammen_relaterte:
-- every relation of a merged row is moved to the kept row (one the kept row
-- already has the same way goes instead), then the merged rows are deleted,
-- in one statement, so no relation names a row that is gone. It runs as
-- kav_referanse_eigar, a role nobody logs on as, for a caller who may edit
-- the table's rows (the writers the ethnic groups, the administrators the
-- lookup lists); the rows are locked, kept row first, so two merges of one
-- row take turns.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_referanse_eigar') THEN
    CREATE ROLE kav_referanse_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_referanse_eigar IS
  'Merges rows of reference tables that relations name, through metoder.slaa_sammen_relaterte alone; nobody logs on as it.';
GRANT kav_les TO kav_referanse_eigar;
GRANT UPDATE (fra_id, til_id) ON relasjon TO kav_referanse_eigar;
GRANT DELETE ON relasjon, folkegrupper, typer TO kav_referanse_eigar;
-- The rows are locked (FOR UPDATE and FOR KEY SHARE take a column's update
-- right); the routine updates none of these keys.
GRANT UPDATE (folkegruppeid) ON folkegrupper TO kav_referanse_eigar;
GRANT UPDATE (matrid) ON materialer TO kav_referanse_eigar;
GRANT UPDATE (typeid) ON typer TO kav_referanse_eigar;

REVOKE ALL ON FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) TO kav_les;

-- ---------------------------------------------------------------------------
-- The merge of meta-table rows hands those rows on (400).

-- ---------------------------------------------------------------------------
-- A closed revision's content (720).
