-- Demo content -------------------------------------------------------------------------

INSERT INTO kav_museum.systemsak_ansvarlig (navn, sorteringsnr) VALUES
  ('Dokumentasjonsseksjonen', 1), ('Konserveringsseksjonen', 2), ('Magasinprosjektet', 3),
  ('Fotoprosjektet', 4), ('IT-seksjonen', 5);

INSERT INTO kav_system.systemsak (saksnr, objekter, beskrivelse, forslag, losning, prioritering, status,
                                  innmeldtdato, losningsdato, statusdato, kategori, ansvarlig, variant_av,
                                  kommentar_bruker, kommentar_bruker_dato)
SELECT nextval('kav_system.systemsak_seq'), v.*
FROM (VALUES
  ('Magasinrevisjon', 'Søk på museumsnummer tar lang tid', 'Indeks på museumsnummer', 'Indeks lagt til',
   1, 'OK', DATE '2026-03-02', DATE '2026-03-20', DATE '2026-03-20', 'Ytelse', 'Utvikler', NULL::numeric,
   'Merkes særlig om morgenen', DATE '2026-03-03'),
  ('Steder', 'Boks kan ikke flyttes til en annen hylle', 'Tillat flytting av bokser', NULL,
   2, 'Bug', DATE '2026-05-11', NULL, DATE '2026-05-12', 'Feil', 'Utvikler', NULL,
   NULL, NULL),
  ('Fotografier', 'Ønsker å se bildet større i fremviseren', NULL, NULL,
   3, 'Ny', DATE '2026-09-08', NULL, DATE '2026-09-08', 'Ønske', 'Fagansvarlig', NULL,
   NULL, NULL)
) AS v;

INSERT INTO kav_museum.systemsak (saksnr, gjenstander, beskrivelse, forslag, prioritering, status, innmeldtdato,
                                  statusdato, kategori, ansvarlig, tosmerkommentar, tosmerkommentardato)
SELECT nextval('kav_museum.systemsak_seq'), v.*
FROM (VALUES
  ('MO-10002', 'Feil materiale registrert på gjenstanden', 'Rett materialet', 1, 'Meldt',
   DATE '2026-04-14', DATE '2026-04-14', 'Registrering', 'Dokumentasjonsseksjonen',
   'Gjelder trolig hele serien', DATE '2026-04-15'),
  ('MO-10007', 'Gjenstanden mangler foto', NULL, 2, 'Under arbeid',
   DATE '2026-06-02', DATE '2026-06-20', 'Foto', 'Fotoprosjektet', NULL, NULL)
) AS v;

RESET search_path;
