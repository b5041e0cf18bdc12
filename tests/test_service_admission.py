"""Admission: a request that cannot be queued gives its place back."""

import asyncio

import pytest
from servers.kestrova_service import server_extra_available

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")


def test_a_submit_that_fails_frees_its_place(tmp_path, monkeypatch):
    monkeypatch.setenv("PROMETHEUS_MULTIPROC_DIR", str(tmp_path))
    from kestrova_server.admission import Admission
    from kestrova_server.metrics import Metrics

    admission = Admission(1, 0, Metrics())

    async def admit_and_run():
        assert admission.try_admit() and admission.full()
        with pytest.raises(TypeError):
            admission.submit("not bytes", 1.0, 8, 24, lambda result: None)  # type: ignore[arg-type]
        return admission.full()

    try:
        assert asyncio.run(admit_and_run()) is False
    finally:
        admission.close()
