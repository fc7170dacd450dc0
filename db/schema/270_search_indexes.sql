-- Searches on text fields of mixed case compare upper(column) = 'X' or
-- LIKE 'X%'; a plain index does not serve that, so the fields people look
-- things up by (barcodes, person names, place texts) get expression indexes.
-- text_pattern_ops serves both = and a prefix LIKE under any collation.
CREATE INDEX appellation_verdi_upper ON kav_museum.appellation (upper(app_verdi) text_pattern_ops);
CREATE INDEX person_navn_upper ON kav_museum.person (upper(navn) text_pattern_ops);
CREATE INDEX sted_tekst_upper ON kav_museum.sted (upper(stedtekst) text_pattern_ops);
