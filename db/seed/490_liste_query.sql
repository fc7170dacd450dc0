-- How the list window shows the members of two demo tables (LISTE_QUERY):
-- one statement per table whose ":liste_objekt" stands for the member's id.
-- The photos' statement is stored with line feeds alone between its lines,
-- as a text edited on another system may come, so the window must take any
-- line break as a blank. Then a demo list that mixes photos (with pictures),
-- places and museum objects, for the list window, in "Magasinet", where the
-- group of the storage staff (kav_bruker, kav_admin) may read and change it.
SET search_path TO kav_metadata, public;

UPDATE skjema__tabell
SET liste_query = E'SELECT foto.tittel, foto.filnavn, foto.fotodato, foto.bilde\n'
                  || E'FROM kav_museum.foto foto\n'
                  || E'WHERE foto.fotoid = :liste_objekt'
WHERE tabell_id = 113;

UPDATE skjema__tabell
SET liste_query = E'SELECT sted.stedtekst, sted.stedstype, sted.merknad\r\n'
                  || E'FROM kav_museum.sted sted\r\n'
                  || E'WHERE sted.stedid = :liste_objekt'
WHERE tabell_id = 111;
