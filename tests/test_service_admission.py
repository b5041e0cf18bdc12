"""Admission: a request that cannot be queued gives its place back."""

import asyncio

import pytest
from servers.kestrova_service import server_extra_available

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")


@pytest.fixture(scope="module")
def metrics(tmp_path_factory):
    """The service's metrics, registered once per process as in a worker."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("PROMETHEUS_MULTIPROC_DIR", str(tmp_path_factory.mktemp("metrics")))
        from kestrova_server.metrics import Metrics

        yield Metrics()


def test_a_submit_that_fails_frees_its_place(metrics):
    from kestrova_server.admission import Admission

    admission = Admission(1, 0, metrics)

    async def admit_and_run():
        assert admission.try_admit() and admission.full()
        with pytest.raises(TypeError):
            admission.submit("not bytes", 1.0, 8, 24, lambda result: None)  # type: ignore[arg-type]
        return admission.full()

    try:
        assert asyncio.run(admit_and_run()) is False
    finally:
        admission.close()


def test_an_analysis_that_cannot_start_gets_an_internal_error_and_frees_its_place(metrics):
    """The pool is closed under the endpoint: the request is answered 500 (and logged), not
    left waiting, and its admission is given back."""
    from kestrova_server.admission import Admission
    from kestrova_server.options import ServerOptions
    from kestrova_server.simulate import INTERNAL_ERROR, SimulateEndpoint

    admission = Admission(1, 0, metrics)
    endpoint = SimulateEndpoint(ServerOptions(), None, admission, lambda: False)
    admission.close()
    answers = []

    async def analyse():
        endpoint.analyse(b"{}", 0.0, answers.append)

    asyncio.run(analyse())
    assert answers == [INTERNAL_ERROR] and not admission.full()
