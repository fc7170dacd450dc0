-- Demo catalogue cards: a scanned front page for each of the first three
-- museum numbers of the collection, the first with its back page too.
--
-- Each page is a media file whose image refers to a server file, as an
-- upload leaves it: the large object is registered in kav_felles.serverfil
-- (taken, so nobody writes it again), belongs to kav_media_eigar, whose
-- trigger unlinks it with its media file, and every reader may read it. No
-- large object of the load is left unclaimed.
DO $$
DECLARE
  forside bytea := decode(
    '89504e470d0a1a0a0000000d4948445200000168000000dc08030000006a17cb300000000f504c5445f6efd6463c32aa' ||
    'bed2be3c3228326e05855f75000004be4944415478daeddde192a3380c8551f78edfff99776a6693009665934036a4ce' ||
    'fd33145664f89a51d3b965b994dffaf929749a167481061a68da09fa87de22a0df055ae950a3813e42bf80061a68a081' ||
    '061a68a08106fa4b40fff98bbc1c7f3c027dd6bc471f1f077a81e5d0e311e8b3e63df8f8b8d271d223312c1d5ffd482b' ||
    '1d4a87d2a174281d4a87d2a174281ddf5e3afc09eebb0ea081061a68a081061a68a0f781fe45a708e8ff0b347d698d06' ||
    '9a80069a80061a68021a68021a68a00968a009e80f03fd0f9d224fb4d20134010d34010d34d0742ce8fa5b7f0f5667ef' ||
    '637513753b58e7e88547f3d499f0af035d6fb7bbbed5ff4edd082ca26e079b24f7b1f5073713b5a97ae1df06fac67143' ||
    'eecfa9c7937e8fcac24b105e3a4917e1cb53df0bfa7677c103551763b53dd50d9f8b0ac3bf19f4967849c7d2f0da0f9f' ||
    '4ceaad8380061a68a0df089a17c261513a0868a08126a08126a081069a80069a80061a68021a68da0b9a17c261513a08' ||
    '68a08126a08126a081069a80069a80061a68021a68da0b9a17c261513a0868a08126a08126a0af053a6bdf351abb1fa5' ||
    '491f6787196a7b148447f33467caaa8dd9f82ece061d34ed5a9fea44adbb7d8d93de6f3ccd9035288b5a9535cdce5613' ||
    '8e1b94d5b781de74020b9a83ad629b6e5f49a3a5477898a1f632d4ac415974594d67a7d58fb67bc941aa334197e4ff6e' ||
    'f0f46fc7e6a2f665481b940d5a95adff1d3528abefacd1655be39a535954d6382ccf507665c892a6adc7b24b3eae4199' ||
    'b70eaf774013d09701cd0be1b0281d0434d04013d04013d05702fdf8667f7166cfce29c15894219a3898a7bdac60e63a' ||
    'b75dcc3bf77f99025d9b7bdcb173cad0a0d964bf11e8b81ded656dbd9e92ecff32efe7b49bcabca1744c7a29f1ce2981' ||
    '1332b37bcb737ece54869adec519f6ca748ddebb734a92e1e4dd5b5ecf7086bd32ffcb70e7ce29655ff8cecd5ed2a897' ||
    '33d473f67ff1d6e1f50e6802fa32a079211c16a58380061a68021a6802fac341efb3506abb4ca41cb8b57d66d094a54b' ||
    'd25d2ef3d9a03bc6446ba12c8d891266087e2eaf1b348ff132582ef3e1a5a30e56af3ca2ca3aaacd90258d0c9a35e736' ||
    '3c58d0d2bb862bd4e8d0097972e5485306263394e41a8269eae7724e41afcb607961e5487932c3d30b5abc7578eb001a' ||
    '68a0e969d0bc100e8bd24140030d34010d34017d2dd0b3cdc1961fe984977819cbdcfa92d24695e165b59dc052936894' ||
    'b4976ad85e6c17e88139b2fa48e99a23a594097b65dee2491da1d274022b3d17673e69dbb36cdc5e6cba743cdb98ab63' ||
    '8e8ced952cc3c3e259fe682717bb04575ad6534fddf4eaa1eaae7fa9fb413f6baf3c6d8e4c593c59783c965d4339ea2e' ||
    'dae53c3bba84bdde986b9f39f2ba1b138d25f3d497ef22b93e6f1d5eef8026a02f039a17c261513a0868a08126a08126' ||
    'a02f043aefb495db0a5d7b65943df80ebecc9f3ab5dbd7f9a043eba0efb8fc1d2db131b14a9e65289b0ceb0f96edfaa4' ||
    'f192980f2f1db1d370a71974da8ac6bad646ed1b1373064dc917dc5c0874621dc48e4b30b6c79828e13629fd0ced7631' ||
    '69cfb2cffd65f87aa7adba6f77946c9b9428c354b8b70e6f1d0434d034019a17c261513a0868a08126a08126a081069a' ||
    '80069a80061a68021a689a05fd436f11d0ef02ad74a8d14013d01f0bfa5f9d794e0ab9ceb33e0000000049454e44ae42' ||
    '6082', 'hex');
  bakside bytea := decode(
    '89504e470d0a1a0a0000000d4948445200000168000000dc08030000006a17cb300000000f504c5445f6efd6463c32aa' ||
    'bed2be3c3228326e05855f750000061f4944415478daed9ded92db200c45958edeff99dbce64d77c4948d8ce86ecb93f' ||
    '5a0fa8323e4908935b81c83f3d1e826e534117d08006344a827ea09708d0af02cdd4c11c0d68046840031ad080063402' ||
    'f42ea0559f7f3d2fa4e829fab46f3ac2a6e180fee2a4da41f96e3afaeaa6faf568c28da4bf7aeaf8c7e2c9b1e65cf5fd' ||
    'ef6c9b0619f42b4b190ee8e6c33f6a2a2f34115e3401fae0243db9ae6fd034c85080e6cb905507a0018d00fdeea0ffa0' ||
    '5bc43b9aa903d008d08046800634a0d1c5a00b4be46899fb2586f5d2e6aae2bb8b51901315f0738ca7309b5e0b5aa535' ||
    'a846f64a8fc4b3578a509191676318685ed4dccfa9a1ba2691fec0d471982365536bafd4fd75d4c05ea9b3ab115e665c' ||
    'f47374143eba61dff4f2397a629ce8e895e9a2cc5c3af46cec312cfb39e59bdf7c8ae2e207be0ccdf7acd1e79830c970' ||
    'f786213f472e0c67d5c1f20e011ad0bf07345e080e0b53070234a0018d000d6804e87d4027bd0a0d392ed2ff5a292373' ||
    'c4cde08d613fd0beb5e178295686a359fa5c6d7895c279196706cd0ea0bffecc5a1b5686f2df0d9bc4ba8fd84dae41b3' ||
    'd51cbd6a6d48c85ee953f9464b9fc11bdf66a09bb9b57fd7cb097b25749f6583865507ab0e046840a31468bc101c16a6' ||
    '0e046840031a011ad008d0db81f62c14996c1ca646aa22aaea6fa2c6f7190c6b3ee4a841132ccb3181ac831ed57d7483' ||
    '75ab57fa5465541d50f589711f6358d6908da4d690ab975dbda868d94b08b4b9395815e155af346f588d7a36be9fd3d8' ||
    '2ba1214f0b5a8c1bba7ece35a0bdcdc1faa0b1e3624e4541cf66d8e7b92acb052d9278b08c3d1902dd8ceba6ea958e52' ||
    'dacf91d5f0d50a9a849fc3aa83e51da011a0b7018d1782c3c2d481000d68402340031a017a2fd0c1b35716c3ab3dbe12' ||
    '4e8874851ad30dca32f6cad5ffa53df67bf465d686da1695e64a55ead2a3b9c513ae7fb9a912660e7aee55a861a138e1' ||
    'bd8f6157af88b3b59797c1ddcf6ce2975c5f3810287feb2fba26e7df2d1b34fddc72c6e249d5bfdc510913df252c6b6d' ||
    '68248384922e5b3cc9f03b8f8b61d5c1f20ed008d0db80c60bc16161ea40800634a011a0018d00bd23e85921c73cbcee' ||
    'ec2f32f6cae782f6ec15d3bd889930b370712b683e0cb426fc9283c4f8687bdbda28cd917e00a6bdf251a09b0fb1bf31' ||
    '9777b47dc8dac89efff2795f8649bf24bbb5d76aa109ab0e046840031a5d061a2f048785a903011ad0804680063402f4' ||
    '3ea00347c75f5b39226e5231926a38a93798e6b7c3680dce45a09dea95e221e37ec924bc0c0a6fcca589a4074831ab6b' ||
    '723538174d1dba7cd2fca2bd22333fa7376162d52bad41736273b05be6e8d8c65cae5fd24d4593ca9148fd4b287cf9f4' ||
    '16b706e7ae2fc3d59db634598eb2eac6c875d52bd98766d5c1f20ed08006f40782c60bc16161ea40800634a011a0018d' ||
    '00bd05e8d0612a13172270728a869b9e19ca5158e1a3435bfac1572d2193c87d1cd78db1419fda094caac79dd6bfd483' ||
    '1d6ded5564a88621d64e6081b357bed169d8246a36280b7370400fbc8aefa179b52792393925646d54439a6f0e5674fa' ||
    '5b9c751972e1df50dc0c01d0f52750da77a99ca83d495a1bce67dedfdacb376824f014fd8495dda02cfc65e81a1aa7bd' ||
    '8a58b8849a96cb6556f733934806561d2cef008d00bd1d68bc101c16a60e046840031a011ad008d01b808e5807da5787' ||
    '241d97d8b1f275a7794327833a3fa26ae83896f4d1f609d01173a479b659dd87ed635494466525f618beaeea14323668' ||
    '8c279c1ec732e070d9d4113be5bd0cb7cf5ee9938ecc91f10d8fec91fa97e3854919341238bd65765cccf21c7dde1cc9' ||
    '16bb68aa7a2566aff4f34e70c8a1fa976bbe0cb3e648c069086e0ea6ab4d12195f6cc8d9e3625875b0bc033402f46780' ||
    'c60bc16161ea40800634a011a0018d00bd0be8995791a93d0985d7f76efa06d9ab910692be3de8f96e5a1228e4988737' ||
    'f79699c5530d747ab4fd9b4f1dde3e5993cdc1227b896934dcb1780247dbef003a7972ca797b6518ee593c2f39abfefe' ||
    '2fc3f3a52022a10cc9f05cfd0bab0e561d08d0804631d07821382c4c1d08d08006340234a011a0010d68046840234003' ||
    '1ad008d0804659d07821382c4c1d08d08006340234a011a001fd5b413fd04b04e8578166ea608e063402f4db82fe0b18' ||
    '925fe1f89162b70000000049454e44ae426082', 'hex');
  n record;
  side integer;
  bilde bytea;
  obj oid;
  navn text;
  f bigint;
BEGIN
  FOR n IN SELECT DISTINCT museumsnr FROM kav_museum.appelations ORDER BY museumsnr LIMIT 3 LOOP
    FOR side IN 1 .. CASE WHEN n.museumsnr = (SELECT min(museumsnr) FROM kav_museum.appelations)
                          THEN 2 ELSE 1 END LOOP
      bilde := CASE side WHEN 1 THEN forside ELSE bakside END;
      obj := lo_from_bytea(0, bilde);
      EXECUTE format('ALTER LARGE OBJECT %s OWNER TO kav_media_eigar', obj);
      EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO kav_les', obj);
      navn := format('/kav/media/0/0/%s', obj);
      INSERT INTO kav_felles.serverfil (filnavn, innhold, opprettet_av, opprettet_xid, tilkoblet)
        VALUES (navn, obj, 'kav_admin', pg_current_xact_id(), true);
      INSERT INTO kav_felles.media_fil (bilde, filnavn, opprettet_av, opprettet_xid)
        VALUES (ROW(ROW(NULL, 'FILE', navn, navn, localtimestamp, NULL)::ordsys.ordsource,
                    220, 360, length(bilde), 'PNGF', NULL, NULL, 'image/png')::ordsys.ordimage,
                navn, 'kav_admin', pg_current_xact_id())
        RETURNING mediafil_id INTO f;
      INSERT INTO kav_museum.morlendkort (museumsnr, rekkefolge, mediafil_id)
        VALUES (n.museumsnr, side, f);
    END LOOP;
  END LOOP;
END
$$;
